// The C interface: start, connect and stop, the server's time, and the
// buffers it hands out. It runs the same code as the C++ exports.
#include <cstring>

#include "ZAZadIve.h"
#include "ZAZadIve_c.h"
#include "outside/WZLog.h"
#include "svc/Module.h"
#include "svc/QKCmdService.h"
#include "svc/capi/CallGuard.h"
#include "svc/capi/SinkAdapter.h"
#include "svc/capi/SinkRegistry.h"
#include "svc/capi/TaskHandles.h"
#include "transport/NetworkSettings.h"
#include "transport/RunEngine.h"

namespace DORevEdo {

char* CopyOut(const char* pBytes, size_t nLength) {
  unsigned char* pCopy = new (std::nothrow) unsigned char[nLength + 1];
  if (pCopy == nullptr) return nullptr;
  if (nLength != 0) std::memcpy(pCopy, pBytes, nLength);
  pCopy[nLength] = 0;
  return reinterpret_cast<char*>(pCopy);
}

int HandOutString(const CString& strText, char** ppText, size_t* pnLength) {
  const size_t nLength = static_cast<size_t>(strText.GetLength());
  char* pCopy = CopyOut(strText.GetString(), nLength);
  if (pCopy == nullptr) return ZAZ_E_NOMEM;
  *ppText = pCopy;
  if (pnLength != nullptr) *pnLength = nLength;
  return ZAZ_OK;
}

void RetireCApi() {
  // The service that called the sinks is gone, and its tasks with it.
  for (const auto& entry : GetSinkRegistry().TakeAll()) entry.second->Retire();
  GetTaskHandles().Clear();
}

}  // namespace DORevEdo

using namespace DORevEdo;

extern "C" {

ZAZ_C_API int ZAZ_CALL zaz_init(void* window, const char* data_dir, const char* app_name,
                                const char* lang) {
  if (data_dir == nullptr || app_name == nullptr) return ZAZ_E_ARG;
  return CallGuarded([&] {
    CQKCmdService* pService = GetCmdService();
    if (pService == nullptr) return ZAZ_E_NOMEM;
    if (pService->IsStarted()) return ZAZ_E_STATE;
    return zaZadIveInit(static_cast<HWND>(window), data_dir, app_name, CString(lang)) != 0
               ? ZAZ_OK
               : ZAZ_E_FAILED;
  });
}

ZAZ_C_API int ZAZ_CALL zaz_connect(const char* server, const char* cookie) {
  if (server == nullptr) return ZAZ_E_ARG;
  return CallGuarded(
      [&] { return zaZadIveConnect(server, CString(cookie)) != 0 ? ZAZ_OK : ZAZ_E_REFUSED; });
}

ZAZ_C_API void ZAZ_CALL zaz_disconnect(void) {
  CallGuarded([] {
    zaZadIveDisconnect();
    return ZAZ_OK;
  });
}

ZAZ_C_API void ZAZ_CALL zaz_fini(void) {
  CallGuarded([] {
    zaZadIveFini();
    return ZAZ_OK;
  });
}

ZAZ_C_API int ZAZ_CALL zaz_set_server_time(int32_t date, int32_t time) {
  return CallGuarded([&] {
    CQKCmdService* pService = GetCmdService();
    if (pService == nullptr) return ZAZ_E_NOMEM;
    try {
      pService->SetServerTime(date, time);
    } catch (CException* e) {
      e->Delete();
      return ZAZ_E_REFUSED;
    }
    return ZAZ_OK;
  });
}

ZAZ_C_API int ZAZ_CALL zaz_set_log_keep_days(int32_t days) {
  if (days < 0) return ZAZ_E_ARG;
  g_Log.SetKeepDays(days);
  return ZAZ_OK;
}

ZAZ_C_API int ZAZ_CALL zaz_set_ca_file(const char* path) {
  return CallGuarded([&] {
#if defined(_WIN32)
    // The system store alone is what Windows trusts anyway.
    return path == nullptr || *path == '\0' ? ZAZ_OK : ZAZ_E_REFUSED;
#else
    return CNetworkSettings::SetCaFile(path) ? ZAZ_OK : ZAZ_E_ARG;
#endif
  });
}

ZAZ_C_API int ZAZ_CALL zaz_set_proxy_credentials(const char* user, const char* password) {
  return CallGuarded([&] {
    g_networkSettings.SetProxyCredentials(CString(user), CString(password));
    return ZAZ_OK;
  });
}

ZAZ_C_API int ZAZ_CALL zaz_set_max_transfers(int32_t count) {
  if (count < 1) return ZAZ_E_ARG;
  GetRunEngine().gate.SetMaxRuns(count);
  return ZAZ_OK;
}

ZAZ_C_API void ZAZ_CALL zaz_free(void* buffer) { delete[] static_cast<unsigned char*>(buffer); }

}  // extern "C"
