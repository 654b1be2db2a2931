// The C interface: tasks as handles.
#include <climits>
#include <cstdio>

#include "ZAZadIve.h"
#include "ZAZadIve_c.h"
#include "svc/Module.h"
#include "svc/QKCmdService.h"
#include "svc/capi/CallGuard.h"
#include "svc/capi/TaskHandles.h"
#include "task/CmdTask.h"
#include "transport/RunExchange.h"

using namespace DORevEdo;

namespace {

// Runs use(task) for a live handle; ZAZ_E_ARG for any other.
template <class Use>
int WithTask(zaz_task* pHandle, const Use& use) {
  return CallGuarded([&] {
    ICmdTask* pTask = GetTaskHandles().Find(pHandle);
    if (pTask == nullptr) return ZAZ_E_ARG;
    return use(pTask);
  });
}

// Sets a string of a task; a null string is refused.
template <class Set>
int SetText(zaz_task* pHandle, const char* pszText, const Set& set) {
  if (pszText == nullptr) return ZAZ_E_ARG;
  return WithTask(pHandle, [&](ICmdTask* pTask) {
    set(pTask, CString(pszText));
    return ZAZ_OK;
  });
}

// A live handle of this interface, or a C++ host's ICmdTask* of the same
// service; ZAZ_E_ARG for any other. The tasks all come from the service's
// CreateTask.
template <class Use>
int WithCmdTask(zaz_task* pHandle, const Use& use) {
  return CallGuarded([&] {
    if (ICmdTask* pTask = GetTaskHandles().Find(pHandle)) return use(static_cast<CCmdTask*>(pTask));
    CQKCmdService* pService = GetCmdService();
    CCmdTask* pTask = pService != nullptr
                          ? pService->FindLiveTask(reinterpret_cast<const ICmdTask*>(pHandle))
                          : nullptr;
    return pTask != nullptr ? use(pTask) : ZAZ_E_ARG;
  });
}

void CopyFailure(const RunFailure& failure, zaz_failure* pOut) {
  pOut->kind = static_cast<int32_t>(failure.kind);
  pOut->code = static_cast<int32_t>(failure.nCode);
  pOut->part = static_cast<int32_t>(failure.nPart);
  pOut->total = static_cast<int32_t>(failure.nTotal);
  const std::string strText = failure.IsFailure() ? failure.Text() : std::string();
  std::snprintf(pOut->text, sizeof(pOut->text), "%s", strText.c_str());
}

}  // namespace

extern "C" {

ZAZ_C_API int ZAZ_CALL zaz_task_create(zaz_task** task) {
  if (task == nullptr) return ZAZ_E_ARG;
  *task = nullptr;
  return CallGuarded([&] {
    CQKCmdService* pService = GetCmdService();
    if (pService == nullptr) return ZAZ_E_NOMEM;
    ICmdTask* pTask = pService->CreateTask();
    zaz_task* pHandle = nullptr;
    try {
      pHandle = GetTaskHandles().Add(pTask);
    } catch (...) {
      pTask->Release();
      throw;
    }
    if (pHandle == nullptr) {
      // Every handle has been used once; none is handed out twice.
      pTask->Release();
      return ZAZ_E_NOMEM;
    }
    *task = pHandle;
    return ZAZ_OK;
  });
}

ZAZ_C_API int ZAZ_CALL zaz_task_get_id(zaz_task* task, int32_t* task_id) {
  if (task_id == nullptr) return ZAZ_E_ARG;
  return WithTask(task, [&](ICmdTask* pTask) {
    *task_id = static_cast<int32_t>(pTask->GetTaskId());
    return ZAZ_OK;
  });
}

ZAZ_C_API int ZAZ_CALL zaz_task_set_run_mode(zaz_task* task, int32_t mode) {
  if (mode != ZAZ_RUN_ONCE && mode != ZAZ_RUN_PERIODIC && mode != ZAZ_RUN_REFRESH) {
    return ZAZ_E_ARG;
  }
  return WithTask(task, [&](ICmdTask* pTask) {
    pTask->SetRunMode(mode);
    return ZAZ_OK;
  });
}

ZAZ_C_API int ZAZ_CALL zaz_task_set_module(zaz_task* task, const char* module) {
  return SetText(task, module, [](ICmdTask* pTask, const CString& s) { pTask->SetModule(s); });
}

ZAZ_C_API int ZAZ_CALL zaz_task_set_command(zaz_task* task, const char* command) {
  return SetText(task, command, [](ICmdTask* pTask, const CString& s) { pTask->SetCommand(s); });
}

ZAZ_C_API int ZAZ_CALL zaz_task_set_cache_key(zaz_task* task, const char* cache_key) {
  return SetText(task, cache_key, [](ICmdTask* pTask, const CString& s) { pTask->SetCacheKey(s); });
}

ZAZ_C_API int ZAZ_CALL zaz_task_set_user_id(zaz_task* task, const char* user_id) {
  return SetText(task, user_id, [](ICmdTask* pTask, const CString& s) { pTask->SetUserId(s); });
}

ZAZ_C_API int ZAZ_CALL zaz_task_set_body(zaz_task* task, const void* data, size_t length) {
  if ((data == nullptr && length != 0) || length > UINT_MAX) return ZAZ_E_ARG;
  return WithTask(task, [&](ICmdTask* pTask) {
    pTask->SetBody(data, static_cast<UINT>(length));
    return ZAZ_OK;
  });
}

ZAZ_C_API int ZAZ_CALL zaz_task_set_interval(zaz_task* task, int32_t milliseconds) {
  if (milliseconds < 0) return ZAZ_E_ARG;
  return WithTask(task, [&](ICmdTask* pTask) {
    pTask->SetInterval(milliseconds);
    return ZAZ_OK;
  });
}

ZAZ_C_API int ZAZ_CALL zaz_task_set_timeout(zaz_task* task, int32_t milliseconds) {
  return WithTask(task, [&](ICmdTask* pTask) {
    pTask->SetTimeout(milliseconds);
    return ZAZ_OK;
  });
}

ZAZ_C_API int ZAZ_CALL zaz_task_set_run_deadline(zaz_task* task, int32_t milliseconds) {
  if (milliseconds < 0) return ZAZ_E_ARG;
  return WithCmdTask(task, [&](CCmdTask* pTask) {
    pTask->SetRunDeadline(milliseconds);
    return ZAZ_OK;
  });
}

ZAZ_C_API int ZAZ_CALL zaz_task_set_min_speed(zaz_task* task, int32_t bytes_per_second,
                                              int32_t seconds) {
  if (bytes_per_second < 0 || seconds < 0) return ZAZ_E_ARG;
  return WithCmdTask(task, [&](CCmdTask* pTask) {
    pTask->SetMinSpeed(bytes_per_second, seconds);
    return ZAZ_OK;
  });
}

ZAZ_C_API int ZAZ_CALL zaz_task_last_failure(int32_t task_id, zaz_failure* failure) {
  if (failure == nullptr) return ZAZ_E_ARG;
  return CallGuarded([&] {
    CQKCmdService* pService = GetCmdService();
    RunFailure found;
    if (pService == nullptr || !pService->GetTaskFailure(task_id, &found)) return ZAZ_E_ARG;
    CopyFailure(found, failure);
    return ZAZ_OK;
  });
}

ZAZ_C_API int ZAZ_CALL zaz_set_keep_exchange(int32_t on) {
  g_runExchanges.SetKeeping(on != 0);
  return ZAZ_OK;
}

ZAZ_C_API int ZAZ_CALL zaz_task_last_exchange(int32_t task_id, char** request_head,
                                              char** response_head, int32_t* ms_to_head) {
  if (request_head == nullptr || response_head == nullptr || ms_to_head == nullptr) {
    return ZAZ_E_ARG;
  }
  *request_head = nullptr;
  *response_head = nullptr;
  *ms_to_head = -1;
  return CallGuarded([&] {
    CQKCmdService* pService = GetCmdService();
    RunFailure unused;
    if (pService == nullptr || !pService->GetTaskFailure(task_id, &unused)) return ZAZ_E_ARG;
    RunExchange exchange;
    g_runExchanges.Find(task_id, &exchange);
    char* pRequest = CopyOut(exchange.requestHead.data(), exchange.requestHead.size());
    char* pResponse = CopyOut(exchange.responseHead.data(), exchange.responseHead.size());
    if (pRequest == nullptr || pResponse == nullptr) {
      zaz_free(pRequest);
      zaz_free(pResponse);
      return ZAZ_E_NOMEM;
    }
    *request_head = pRequest;
    *response_head = pResponse;
    *ms_to_head = static_cast<int32_t>(exchange.nMsToHead);
    return ZAZ_OK;
  });
}

ZAZ_C_API const char* ZAZ_CALL zaz_failure_name(int32_t kind) { return FailureKindName(kind); }

ZAZ_C_API int ZAZ_CALL zaz_task_get_command(zaz_task* task, char** text, size_t* length) {
  if (text == nullptr) return ZAZ_E_ARG;
  *text = nullptr;
  return WithTask(
      task, [&](ICmdTask* pTask) { return HandOutString(pTask->GetCommand(), text, length); });
}

ZAZ_C_API int ZAZ_CALL zaz_task_get_cache_key(zaz_task* task, char** text, size_t* length) {
  if (text == nullptr) return ZAZ_E_ARG;
  *text = nullptr;
  return WithTask(
      task, [&](ICmdTask* pTask) { return HandOutString(pTask->GetCacheKey(), text, length); });
}

ZAZ_C_API int ZAZ_CALL zaz_task_start(zaz_task* task) {
  return WithTask(task, [](ICmdTask* pTask) { return pTask->Start() ? ZAZ_OK : ZAZ_E_REFUSED; });
}

ZAZ_C_API int ZAZ_CALL zaz_task_stop(zaz_task* task) {
  return WithTask(task, [](ICmdTask* pTask) {
    pTask->Stop();
    return ZAZ_OK;
  });
}

ZAZ_C_API int ZAZ_CALL zaz_task_cancel(zaz_task* task) {
  return WithTask(task, [](ICmdTask* pTask) {
    pTask->Cancel();
    return ZAZ_OK;
  });
}

ZAZ_C_API int ZAZ_CALL zaz_task_is_cancelled(zaz_task* task, int32_t* cancelled) {
  if (cancelled == nullptr) return ZAZ_E_ARG;
  return WithTask(task, [&](ICmdTask* pTask) {
    *cancelled = pTask->IsCancelled() ? 1 : 0;
    return ZAZ_OK;
  });
}

ZAZ_C_API int ZAZ_CALL zaz_task_release(zaz_task* task) {
  return CallGuarded([&] {
    ICmdTask* pTask = GetTaskHandles().Take(task);
    if (pTask == nullptr) return ZAZ_E_ARG;
    pTask->Release();
    return ZAZ_OK;
  });
}

ZAZ_C_API int ZAZ_CALL zaz_task_get_data(zaz_task* task, int32_t seq_no, int32_t ignore_expiry,
                                         unsigned char** data, size_t* length) {
  if (data == nullptr || length == nullptr) return ZAZ_E_ARG;
  *data = nullptr;
  *length = 0;
  return WithTask(task, [&](ICmdTask* pTask) {
    BYTE* pData = nullptr;
    UINT nLength = 0;
    if (!pTask->GetData(seq_no, &pData, &nLength, ignore_expiry != 0 ? TRUE : FALSE) ||
        pData == nullptr) {
      delete[] pData;
      return ZAZ_E_NODATA;
    }
    // Array new of unsigned char, as zaz_free expects.
    *data = pData;
    *length = nLength;
    return ZAZ_OK;
  });
}

}  // extern "C"
