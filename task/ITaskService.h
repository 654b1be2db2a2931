// What a command task needs of the service that owns it: the settings that
// go into its request and cache path, the request queue, the service's
// clock, its own removal, and the way out for its reports.
//
// The service sits above the tasks, so the task knows it only through this.
// Threads: as the service's accessors (any thread); RemoveTask from the
// worker thread.
#ifndef ZAZ_TASK_ITASKSERVICE_H_
#define ZAZ_TASK_ITASKSERVICE_H_

#include <cstddef>
#include <cstdint>

#include "afx.h"

class CReqQueue;

namespace DORevEdo {

class CCmdTask;

// One part's report, as ReportResult takes it.
struct PartReport {
  long nSeqNo;
  long nTotalNo;
  long bComplete;
};

class ITaskService {
 public:
  virtual CString GetDataDir() = 0;
  virtual CString GetAppName() = 0;
  virtual CString GetLang() = 0;
  virtual CString GetServer() = 0;
  virtual CString GetCookie() = 0;
  virtual CTime GetServerTime() = 0;
  // Null before the service has started and after it has stopped.
  virtual CReqQueue* GetQueue() = 0;
  // Destroys the task; a task the service does not hold is left alone.
  virtual void RemoveTask(CCmdTask* pTask) = 0;
  // The task's CheckTimer is to run once CCmdTask::Ticks() reaches nTick,
  // in place of the time asked for before. Any thread.
  virtual void ScheduleCheck(CCmdTask* pTask, ULONGLONG nTick) {
    (void)pTask;
    (void)nTick;
  }
  // One report to the host: to its window when it gave one, else to the
  // sinks through the worker thread.
  virtual void ReportResult(long nTaskId, long nSeqNo, long nTotalNo, long bComplete) = 0;
  virtual void ReportStatus(long nTaskId, long nCode, const CString& strText) = 0;
  // What the service knows the task by in its reports for as long as the
  // task lives, asked once a run; 0 when it keeps nothing of the kind.
  virtual uint64_t ReportSerial(long nTaskId) {
    (void)nTaskId;
    return 0;
  }
  // The reports of several parts of one task, in their order, nSerial as
  // ReportSerial gave it: as many calls of ReportResult, which a service
  // may hand on at once.
  virtual void ReportResults(long nTaskId, uint64_t nSerial, const PartReport* pReports,
                             size_t nCount) {
    (void)nSerial;
    for (size_t i = 0; i < nCount; ++i) {
      ReportResult(nTaskId, pReports[i].nSeqNo, pReports[i].nTotalNo, pReports[i].bComplete);
    }
  }

 protected:
  ~ITaskService() = default;
};

}  // namespace DORevEdo

#endif  // ZAZ_TASK_ITASKSERVICE_H_
