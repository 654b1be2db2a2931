// The tasks' reports: to the host's window when it gave one, else to the
// sinks.
#include "svc/Module.h"
#include "svc/QKCmdService.h"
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

void CQKCmdService::ReportStatus(long nTaskId, long nCode, const CString& strText) {
  CUINotifier* pNotifier = FindUINotifier();
  if (pNotifier != nullptr && pNotifier->GetWindow() != nullptr) {
    pNotifier->PostStatus(nTaskId, nCode, strText);
  } else {
    FireStatus(nTaskId, nCode, strText, FALSE);
  }
}

}  // namespace DORevEdo
