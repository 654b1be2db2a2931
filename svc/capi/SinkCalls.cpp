// The C interface: sinks as callbacks, and the records of the host's
// window channel.
#include <cstddef>
#include <cstring>
#include <memory>

#include "ZAZadIve.h"
#include "ZAZadIve_c.h"
#include "svc/Module.h"
#include "svc/QKCmdService.h"
#include "svc/UINotifier.h"
#include "svc/capi/CallGuard.h"
#include "svc/capi/SinkAdapter.h"
#include "svc/capi/SinkRegistry.h"

using namespace DORevEdo;

extern "C" {

ZAZ_C_API int ZAZ_CALL zaz_add_sink(zaz_result_fn on_result, zaz_status_fn on_status, void* user,
                                    int32_t* sink_id) {
  if (sink_id == nullptr) return ZAZ_E_ARG;
  return CallGuarded([&] {
    CQKCmdService* pService = GetCmdService();
    if (pService == nullptr) return ZAZ_E_NOMEM;
    std::unique_ptr<SinkAdapter> pSink(new SinkAdapter(on_result, on_status, user));
    const int32_t nId = GetSinkRegistry().Add(pSink.get());
    try {
      pService->AddEventSink(pSink.get());
    } catch (...) {
      GetSinkRegistry().Take(nId);
      throw;
    }
    // The registry holds it from here until zaz_remove_sink or zaz_fini.
    static_cast<void>(pSink.release());
    *sink_id = nId;
    return ZAZ_OK;
  });
}

ZAZ_C_API int ZAZ_CALL zaz_remove_sink(int32_t sink_id) {
  return CallGuarded([&] {
    SinkAdapter* pSink = GetSinkRegistry().Take(sink_id);
    if (pSink == nullptr) return ZAZ_E_ARG;
    if (CQKCmdService* pService = GetCmdService()) pService->RemoveEventSink(pSink);
    pSink->Retire();
    return ZAZ_OK;
  });
}

ZAZ_C_API int ZAZ_CALL zaz_get_notify(uintptr_t wparam, intptr_t lparam, zaz_notify* record) {
  (void)wparam;  // the record says its own kind
  if (record == nullptr) return ZAZ_E_ARG;
  std::memset(record, 0, sizeof(*record));
  return CallGuarded([&] {
    CUINotifier* pNotifier = FindUINotifier();
    if (pNotifier == nullptr) return ZAZ_E_NODATA;
    unsigned char* pRaw = nullptr;
    CString strText;
    pNotifier->GetNotify(static_cast<int>(lparam), &pRaw, strText);
    const std::unique_ptr<unsigned char[]> pOwned(pRaw);
    if (pRaw == nullptr) return ZAZ_E_NODATA;
    // The record is at least a whole NotifyRecord, zeroed behind its header.
    NotifyRecord rec = {};
    std::memcpy(&rec, pRaw, sizeof(rec));
    record->type = rec.nType;
    record->task_id = rec.nTaskId;
    if (rec.nType == CMD_NOTIFY_RESULT) {
      record->seq_no = rec.nSeqNo;
      record->total_no = rec.nTotalNo;
      record->complete = rec.bComplete;
      return ZAZ_OK;
    }
    record->code = rec.nCode;
    const int nResult = HandOutString(strText, &record->text, &record->text_len);
    if (nResult != ZAZ_OK) std::memset(record, 0, sizeof(*record));
    return nResult;
  });
}

ZAZ_C_API int ZAZ_CALL zaz_fire_notify(const zaz_notify* record) {
  if (record == nullptr) return ZAZ_E_ARG;
  if (record->type == ZAZ_NOTIFY_STATUS && record->text == nullptr && record->text_len != 0) {
    return ZAZ_E_ARG;
  }
  if (record->type != ZAZ_NOTIFY_RESULT && record->type != ZAZ_NOTIFY_STATUS) return ZAZ_E_ARG;
  return CallGuarded([&] {
    CQKCmdService* pService = GetCmdService();
    if (pService == nullptr) return ZAZ_E_NOMEM;
    if (record->type == ZAZ_NOTIFY_RESULT) {
      pService->FireResult(record->task_id, record->seq_no, record->total_no, record->complete,
                           TRUE);
    } else {
      pService->FireStatus(record->task_id, record->code,
                           CString(record->text, static_cast<int>(record->text_len)), TRUE);
    }
    return ZAZ_OK;
  });
}

ZAZ_C_API int ZAZ_CALL zaz_dispatch_notify(uintptr_t wparam, intptr_t lparam) {
  zaz_notify record;
  int nResult = zaz_get_notify(wparam, lparam, &record);
  if (nResult == ZAZ_OK) nResult = zaz_fire_notify(&record);
  zaz_free(record.text);
  return nResult;
}

}  // extern "C"
