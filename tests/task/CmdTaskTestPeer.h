// What tests look at inside a command task beyond its interfaces: the
// request it would send and whether a run is under way.
#ifndef ZAZ_TESTS_TASK_CMDTASKTESTPEER_H_
#define ZAZ_TESTS_TASK_CMDTASKTESTPEER_H_

#include "task/CmdTask.h"

namespace DORevEdo {

class CCmdTaskTestPeer {
 public:
  static CString GetRequestUrl(CCmdTask* pTask) { return pTask->GetRequestUrl(); }
  static void BuildRequestBody(CCmdTask* pTask, BYTE** ppBody, UINT* pnLength) {
    pTask->BuildRequestBody(ppBody, pnLength);
  }
  static BOOL IsInProgress(const CCmdTask* pTask) { return pTask->m_bInProgress; }
};

}  // namespace DORevEdo

#endif  // ZAZ_TESTS_TASK_CMDTASKTESTPEER_H_
