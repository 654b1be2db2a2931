// The tasks' reports: to the host's window when it gave one, else to the
// sinks.
#include <memory>
#include <vector>

#include "support/ReqQueue.h"
#include "svc/Module.h"
#include "svc/QKCmdService.h"
#include "svc/SinkNotice.h"
#include "svc/UINotifier.h"

namespace DORevEdo {

void CQKCmdService::ReportResult(long nTaskId, long nSeqNo, long nTotalNo, long bComplete) {
  CUINotifier* pNotifier = FindUINotifier();
  if (pNotifier != nullptr && pNotifier->GetWindow() != nullptr) {
    pNotifier->PostResult(nTaskId, nSeqNo, nTotalNo, bComplete);
  } else {
    FireResult(nTaskId, nSeqNo, nTotalNo, bComplete, FALSE);
  }
}

uint64_t CQKCmdService::ReportSerial(long nTaskId) { return m_taskSerials.Find(nTaskId); }

void CQKCmdService::ReportResults(long nTaskId, uint64_t nSerial, const PartReport* pReports,
                                  size_t nCount) {
  if (nCount == 0) return;
  CUINotifier* pNotifier = FindUINotifier();
  if (pNotifier != nullptr && pNotifier->GetWindow() != nullptr) {
    pNotifier->PostResults(nTaskId, nSerial, pReports, nCount);
  } else {
    QueueResults(nTaskId, nSerial, pReports, nCount);
  }
}

void CQKCmdService::QueueResults(long nTaskId, uint64_t nSerial, const PartReport* pReports,
                                 size_t nCount) {
  CReadLockGuard guard(m_lockSinks);
  if (m_pReqQueue == nullptr) return;
  // In the order of FireResult called for each report: every sink's notice
  // of one part before the next part's.
  std::vector<std::unique_ptr<CObject>> vecNotices;
  for (size_t i = 0; i < nCount; ++i) {
    for (POSITION pos = m_listSinks.GetHeadPosition(); pos != nullptr;) {
      IQKCmdServiceEvent* pSink = m_listSinks.GetNext(pos);
      if (pSink == nullptr) continue;
      auto pNotice = std::make_unique<CSinkNotice>(nSerial);
      pNotice->m_pSink = pSink;
      pNotice->m_eType = CMD_NOTIFY_RESULT;
      pNotice->m_nTaskId = nTaskId;
      pNotice->m_nSeqNo = pReports[i].nSeqNo;
      pNotice->m_nTotalNo = pReports[i].nTotalNo;
      pNotice->m_bComplete = pReports[i].bComplete;
      vecNotices.push_back(std::move(pNotice));
    }
  }
  if (vecNotices.empty()) return;
  std::vector<CObject*> vecItems(vecNotices.size());
  for (size_t i = 0; i < vecNotices.size(); ++i) vecItems[i] = vecNotices[i].release();
  m_pReqQueue->PushAll(vecItems.data(), vecItems.size());
}

void CQKCmdService::ReportStatus(long nTaskId, long nCode, const CString& strText) {
  CUINotifier* pNotifier = FindUINotifier();
  if (pNotifier != nullptr && pNotifier->GetWindow() != nullptr) {
    pNotifier->PostStatus(nTaskId, nCode, strText);
  } else {
    FireStatus(nTaskId, nCode, strText, FALSE);
  }
}

}  // namespace DORevEdo
