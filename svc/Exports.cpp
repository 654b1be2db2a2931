// The eight exported functions: the library's whole outer face.
#include <direct.h>

#include <cstddef>
#include <cstring>
#include <memory>

#include "ZAZadIve.h"
#include "outside/WZLog.h"
#include "svc/Module.h"
#include "svc/QKCmdService.h"
#include "svc/UINotifier.h"
#include "svc/capi/CallGuard.h"
#include "transport/ClosingHandles.h"
#include "transport/RunEngine.h"

namespace DORevEdo {
namespace {

// How long Fini waits for WinInet to finish with handles closed earlier.
const DWORD kFiniWaitMs = 3000;

}  // namespace

ZAZADIVE_API int zaZadIveInit(HWND hWnd, const CString& strDataDir, const CString& strAppName,
                              const CString& strLang) {
  try {
    CQKCmdService* pService = GetCmdService();
    if (pService == nullptr) return 0;
    if (pService->IsStarted()) {
      g_Log(CWZLog::LVL_ERROR).Write("ZAZadIve Init refused: already started");
      return 0;
    }
#if defined(_WIN32)
    // WinInet ends closed handles on threads of its own, later: it must stay
    // loaded when a host unloads this library, which alone imports it.
    HMODULE hWinInet = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN, "wininet.dll", &hWinInet);
#endif
    _mkdir(strDataDir);
    // The channel is set up before the service starts its threads, so that
    // no delivery can see it half made.
    if (CUINotifier* pNotifier = GetUINotifier()) {
      pNotifier->SetTaskSerials(&pService->GetTaskSerials());
      pNotifier->Init(hWnd);
    }
    pService->Init(strDataDir, strAppName, strLang);
    return 1;
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
  return 0;
}

ZAZADIVE_API int zaZadIveConnect(const CString& strServer, const CString& strCookie) {
  CQKCmdService* pService = GetCmdService();
  if (pService == nullptr) return 0;
  return pService->Connect(strServer, strCookie) ? 1 : 0;
}

ZAZADIVE_API void zaZadIveDisconnect() {
  if (CQKCmdService* pService = GetCmdService()) pService->Disconnect();
}

ZAZADIVE_API void zaZadIveFini() {
  // The service goes first: its Fini stops the timer, the worker and every
  // task's handler, so nothing can deliver into the channel once it goes.
  g_closingHandles.Detach();
  // Every run is stopped below: one that waits is not let in meanwhile.
  GetRunEngine().gate.SetAdmitting(false);
  DestroySingletons();
  RetireCApi();
  // Every handler has stopped: no run is queued or waits, and the
  // executor's and the deadline thread have gone when this returns.
  GetRunEngine().gate.SetAdmitting(true);
  GetRunEngine().Shutdown();
  // Until WinInet has finished with what was closed before, and no status
  // callback runs: then nothing of the module runs after it has returned.
  if (!g_closingHandles.WaitIdle(kFiniWaitMs)) {
    g_Log(CWZLog::LVL_ERROR)
        .Write("ZAZadIve Fini: %d handles still closing", g_closingHandles.GetClosingCount());
  }
  g_closingHandles.Attach();
  VEDuzFini();
}

ZAZADIVE_API IQKCmdService* zaZadIveGetService() { return GetCmdService(); }

ZAZADIVE_API void qkCmdSetServerTime(long lDate, long lTime) {
  CQKCmdService* pService = GetCmdService();
  if (pService == nullptr) return;
  // An exception thrown here would not reach the host: with the runtime
  // linked into the DLL, unwinding stops at the module's edge and the
  // host is terminated. A refused value keeps the old offset.
  try {
    pService->SetServerTime(lDate, lTime);
  } catch (CException* e) {
    const SCODE sc = COleException::Process(e);
    e->Delete();
    g_Log(CWZLog::LVL_ERROR)
        .Write("qkCmdSetServerTime refused [%ld %ld]: 0x%08lX", lDate, lTime,
               static_cast<unsigned long>(sc));
  }
}

ZAZADIVE_API void qkCmdGetNotify(int nSize, unsigned char** ppRecord, CString& strText,
                                 int* pReserved, CMDNotifyType eType) {
  (void)pReserved;
  (void)eType;
  if (CUINotifier* pNotifier = GetUINotifier()) {
    pNotifier->GetNotify(nSize, ppRecord, strText);
  } else if (ppRecord != nullptr) {
    *ppRecord = nullptr;
  }
}

ZAZADIVE_API void zaZadIveFireUIEvent(CMDNotifyType eType, void* pRecord, const CString& strText) {
  CQKCmdService* pService = GetCmdService();
  if (pRecord == nullptr) return;
  // Freed on every way out, a sink that throws included.
  std::unique_ptr<unsigned char[]> pOwned(static_cast<unsigned char*>(pRecord));
  if (pService == nullptr) return;
  // Only the header of the kind named: a status header is 20 bytes.
  NotifyRecord rec = {};
  switch (eType) {
    case CMD_NOTIFY_RESULT:
      std::memcpy(&rec, pOwned.get(), sizeof(rec));
      pService->FireResult(rec.nTaskId, rec.nSeqNo, rec.nTotalNo, rec.bComplete, TRUE);
      break;
    case CMD_NOTIFY_STATUS:
      std::memcpy(&rec, pOwned.get(), offsetof(NotifyRecord, bComplete));
      pService->FireStatus(rec.nTaskId, rec.nCode, strText, TRUE);
      break;
    default:
      break;
  }
}

}  // namespace DORevEdo
