// A sink of the C interface: a pair of C callbacks with the host's pointer,
// seen by the service as any other sink.
#ifndef ZAZ_SVC_CAPI_SINKADAPTER_H_
#define ZAZ_SVC_CAPI_SINKADAPTER_H_

#include <atomic>

#include "ZAZadIve.h"
#include "ZAZadIve_c.h"

class SinkAdapter : public DORevEdo::IQKCmdServiceEvent {
 public:
  SinkAdapter(zaz_result_fn pfnResult, zaz_status_fn pfnStatus, void* pUser)
      : m_pfnResult(pfnResult), m_pfnStatus(pfnStatus), m_pUser(pUser) {}
  virtual ~SinkAdapter() = default;
  SinkAdapter(const SinkAdapter&) = delete;
  SinkAdapter& operator=(const SinkAdapter&) = delete;

  void OnCmdResult(long nTaskId, long nSeqNo, long nTotalNo, long bComplete) override;
  void OnCmdStatus(long nTaskId, long nCode, const CString& strText) override;

  // Once the service no longer calls it: deletes the adapter now, or, when
  // a callback of it is still running on this thread (the sink removing
  // itself), as soon as that callback returns.
  void Retire();

 private:
  // Counts a callback in progress; the last one out of a retired adapter
  // deletes it.
  class CCall;

  const zaz_result_fn m_pfnResult;
  const zaz_status_fn m_pfnStatus;
  void* const m_pUser;
  std::atomic<int> m_nCalls{0};
  std::atomic<bool> m_bRetired{false};
};

#endif  // ZAZ_SVC_CAPI_SINKADAPTER_H_
