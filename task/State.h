// The one item type of the service's request queue: either a request of a
// task (run, close its transport, remove it) or a notification for one sink.
#ifndef ZAZ_TASK_STATE_H_
#define ZAZ_TASK_STATE_H_

#include "ZAZadIve.h"

namespace DORevEdo {

class CCmdTask;

// Task request codes.
enum { TASK_REQ_RUN = 0, TASK_REQ_CLOSE_TRANSPORT = 2, TASK_REQ_REMOVE = 3 };

class CState : public CObject {
 public:
  CState() = default;
  CState(CCmdTask* pTask, long nRequest) : m_pTask(pTask), m_nRequest(nRequest) {}
  ~CState() override = default;

  long m_eType = 0;
  long m_nTaskId = 0;
  long m_nSeqNo = 0;
  long m_nTotalNo = 0;
  long m_bComplete = 0;
  long m_nCode = 0;
  CString m_strText;
  IQKCmdServiceEvent* m_pSink = nullptr;
  CCmdTask* m_pTask = nullptr;
  long m_nRequest = 0;
};

}  // namespace DORevEdo

#endif  // ZAZ_TASK_STATE_H_
