// The module's one WinInet status callback.
#include "transport/AsyncHttpSession.h"
#include "transport/AsyncSessionMap.h"
#include "transport/ClosingHandles.h"

namespace {

// Counts the callback as running for as long as it is in the module.
class CCallbackScope {
 public:
  CCallbackScope() { g_closingHandles.EnterCallback(); }
  ~CCallbackScope() { g_closingHandles.LeaveCallback(); }
  CCallbackScope(const CCallbackScope&) = delete;
  CCallbackScope& operator=(const CCallbackScope&) = delete;
};

}  // namespace

void CALLBACK StatusCallback(HINTERNET hInternet, DWORD_PTR dwContext, DWORD dwStatus,
                             LPVOID lpvInfo, DWORD dwInfoLength) {
  CCallbackScope scope;
  // The last notification for a handle this module has closed: WinInet is
  // done with it and with the block it wrote into.
  if (dwStatus == INTERNET_STATUS_HANDLE_CLOSING && g_closingHandles.Closed(hInternet)) return;

  CAsyncHttpSession* pSession = nullptr;
  {
    CMutexLock lock(g_asyncSessionMap.m_cs);
    void* pValue = nullptr;
    if (g_asyncSessionMap.Lookup(hInternet, pValue)) {
      pSession = static_cast<CAsyncHttpSession*>(pValue);
    } else if (dwStatus == INTERNET_STATUS_HANDLE_CREATED && dwContext != 0) {
      // A new handle is announced under its own value, which no map entry
      // holds yet; its context names the session that asked for it. The
      // context is only compared until the map vouches for it.
      auto* pCandidate = reinterpret_cast<CAsyncHttpSession*>(dwContext);
      if (g_asyncSessionMap.HoldsSession(pCandidate)) pSession = pCandidate;
    }
    // While the count is above 0 the session's Close and destructor wait.
    if (pSession != nullptr) ++pSession->m_nInCallback;
  }
  if (pSession == nullptr) return;
  try {
    pSession->OnInternetStatus(dwStatus, lpvInfo, dwInfoLength);
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
  CMutexLock lock(g_asyncSessionMap.m_cs);
  if (--pSession->m_nInCallback == 0 && pSession->m_nCallbackWaiters > 0) {
    pSession->m_evtNoCallback.SetEvent();
  }
}
