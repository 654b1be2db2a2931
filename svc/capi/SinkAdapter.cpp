#include "svc/capi/SinkAdapter.h"

#include <cstddef>

class SinkAdapter::CCall {
 public:
  explicit CCall(SinkAdapter* pSink) : m_pSink(pSink) { m_pSink->m_nCalls.fetch_add(1); }
  ~CCall() {
    // Retired means the service has let go: the calls left are this
    // thread's own, so the last of them is the last use of the adapter.
    if (m_pSink->m_nCalls.fetch_sub(1) == 1 && m_pSink->m_bRetired.load()) delete m_pSink;
  }
  CCall(const CCall&) = delete;
  CCall& operator=(const CCall&) = delete;

 private:
  SinkAdapter* const m_pSink;
};

void SinkAdapter::OnCmdResult(long nTaskId, long nSeqNo, long nTotalNo, long bComplete) {
  if (m_pfnResult == nullptr) return;
  CCall call(this);
  m_pfnResult(m_pUser, static_cast<int32_t>(nTaskId), static_cast<int32_t>(nSeqNo),
              static_cast<int32_t>(nTotalNo), static_cast<int32_t>(bComplete));
}

void SinkAdapter::OnCmdStatus(long nTaskId, long nCode, const CString& strText) {
  if (m_pfnStatus == nullptr) return;
  CCall call(this);
  m_pfnStatus(m_pUser, static_cast<int32_t>(nTaskId), static_cast<int32_t>(nCode),
              strText.GetString(), static_cast<size_t>(strText.GetLength()));
}

void SinkAdapter::Retire() {
  m_bRetired.store(true);
  if (m_nCalls.load() == 0) delete this;
}
