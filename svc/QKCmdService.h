// The one command service object: settings, sinks, tasks, the worker thread
// with its request queue and the timer thread.
//
// Threads: the IQKCmdService slots and Init/Connect/Disconnect/SetServerTime
// come from the host's thread; OnTimerTick from the timer thread; OnRequest
// and RemoveTask from the worker thread; FireResult/FireStatus without
// bDirect, GetServerTime and the string accessors from any thread.
//
// Lock order: m_lockSinks before the queue's own lock, and before the
// delivery mutex. m_lockTasks may be held when m_lockSinks is taken (a task
// reporting from the timer's walk), never the other way round. m_cs,
// m_csSettings and the task serials' lock are leaves. No sink is ever called with a lock of the
// service held.
#ifndef ZAZ_SVC_QKCMDSERVICE_H_
#define ZAZ_SVC_QKCMDSERVICE_H_

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ZAZadIve.h"
#include "support/DeadlineHeap.h"
#include "support/IReqThreadRunnable.h"
#include "support/ITimerThreadRunnable.h"
#include "support/Mutex.h"
#include "support/ReadWriteLock.h"
#include "svc/TaskIdRegistry.h"
#include "svc/TaskSerials.h"
#include "task/ITaskService.h"
#include "transport/RunFailure.h"

class CReqQueue;
class CReqThread;
class CTimerThread;

namespace DORevEdo {

class CCmdTask;

class CQKCmdService : public IQKCmdService,
                      public ITaskService,
                      private ITimerThreadRunnable,
                      private IReqThreadRunnable {
 public:
  CQKCmdService();
  virtual ~CQKCmdService();  // runs Fini
  CQKCmdService(const CQKCmdService&) = delete;
  CQKCmdService& operator=(const CQKCmdService&) = delete;

  // The task identifier and code of the service's own notices: a folder
  // that Init could not create or write.
  static const long kServiceTaskId = 0;
  static const long kNoticeCode = 500;

  // IQKCmdService
  void AddEventSink(IQKCmdServiceEvent* pSink) override;
  // When it returns, the sink is never called again: a queued notification
  // for it is dropped, and a callback in progress on another thread has
  // returned (one in progress on the calling thread, a sink removing itself,
  // is not waited for).
  void RemoveEventSink(IQKCmdServiceEvent* pSink) override;
  ICmdTask* CreateTask() override;

  // FALSE when set-up failed, or when the service is already started (a
  // second Init leaves the running service alone).
  BOOL Init(const CString& strDataDir, const CString& strAppName, const CString& strLang);
  // The timer's tick, which checks refresh tasks and hands on waiting
  // notifications; periodic tasks keep deadlines of their own. Set before
  // Init.
  static const UINT kDefaultTickPeriodMs = 1000;
  void SetTickPeriod(UINT nMilliseconds) { m_nTickPeriodMs = nMilliseconds; }
  // TRUE once Init has created any of its threads or the queue.
  BOOL IsStarted();
  // Stores both and marks the service connected. A server that is not
  // [http://|https://]host[:port][/prefix] or a cookie with a control character or a space is
  // refused: the service is then disconnected (both cleared, the refusal
  // logged without the values) and FALSE returned.
  BOOL Connect(const CString& strServer, const CString& strCookie);
  void Disconnect();
  BOOL IsConnected() const { return m_bConnected.load(); }

  // Throws COleException (E_FAIL / E_INVALIDARG); the offset is then unchanged.
  void SetServerTime(long lDate, long lTime);
  CTime GetServerTime() override;

  // One callback (bDirect: at once, on this thread) or one queued
  // notification per registered sink, in order of registration. Sinks are
  // called without any lock held, so they may add and remove sinks. A
  // queued notification whose task is released before the worker gets to
  // it is dropped.
  void FireResult(long nTaskId, long nSeqNo, long nTotalNo, long bComplete, BOOL bDirect);
  void FireStatus(long nTaskId, long nCode, const CString& strText, BOOL bDirect);

  // ITaskService: a report goes to the host's window when it gave one, else
  // it is fired to the sinks as above, queued.
  void ReportResult(long nTaskId, long nSeqNo, long nTotalNo, long bComplete) override;
  void ReportStatus(long nTaskId, long nCode, const CString& strText) override;
  // The task's serial; as many ReportResult calls, with one round of each
  // lock for all of them.
  uint64_t ReportSerial(long nTaskId) override;
  void ReportResults(long nTaskId, uint64_t nSerial, const PartReport* pReports,
                     size_t nCount) override;

  // The last failure of the live task nTaskId into *pFailure; FALSE for an
  // id of no live task.
  BOOL GetTaskFailure(long nTaskId, RunFailure* pFailure);
  // The live task of this service behind a host's ICmdTask*, else null.
  CCmdTask* FindLiveTask(const ICmdTask* pTask);

  // Destroys a task of this service (worker thread, from the task's own
  // request). A pointer that is not in the task list is left alone.
  void RemoveTask(CCmdTask* pTask) override;
  // Keeps the task's next check in the timer's deadlines and wakes the
  // timer when it is the earliest.
  void ScheduleCheck(CCmdTask* pTask, ULONGLONG nTick) override;

  // Copies taken under a lock: tasks read them on other threads.
  CString GetDataDir() override;
  CString GetAppName() override;
  CString GetLang() override;
  CString GetServer() override;
  CString GetCookie() override;

  // The request queue, null before Init and after Fini; read under
  // m_lockSinks. The pointer stays good until Fini, which the host calls
  // only once it has stopped issuing commands.
  CReqQueue* GetQueue() override;

  // The serials of the live tasks: a report made for a task that is
  // released before it is handed out reaches no sink.
  const CTaskSerials& GetTaskSerials() const { return m_taskSerials; }

 private:
  // ITimerThreadRunnable
  HRESULT OnTimerThreadBegin() override;
  HRESULT OnTimerTick() override;
  HRESULT OnTimerThreadEnd() override;
  ULONGLONG OnTimerDeadline(ULONGLONG nNow) override;
  // Checks the tasks whose deadline has come; the earliest deadline left,
  // on the tasks' clock. m_lockTasks is taken for reading.
  ULONGLONG CheckDueTasks();
  // nTick of the tasks' clock on the timer's (now nTimerNow there).
  static ULONGLONG ToTimerClock(ULONGLONG nTick, ULONGLONG nTimerNow);
  // IReqThreadRunnable
  HRESULT GetReqQueue(CReqQueue** ppQueue) override;
  HRESULT OnReqThreadBegin() override;
  HRESULT OnRequest(CObject* pItem) override;
  HRESULT OnReqThreadEnd() override;

  BOOL StartUp(const CString& strDataDir, const CString& strAppName, const CString& strLang);
  void Fini();
  // Notes, logs and keeps a notice for each folder that cannot be used.
  void CheckFolders(const CString& strDataDir, const CString& strLogDir, const CString& strAppDir);
  // Hands the kept notices to the sinks, once there is one.
  void ReportNotices();
  void ClearTasks();
  void ClearEventSinks();
  long NewTaskId(CCmdTask* pTask) ZAZ_REQUIRES(m_lockTasks);
  void FreeTaskId(long nTaskId) ZAZ_REQUIRES(m_lockTasks);
  BOOL IsStartedLocked() ZAZ_REQUIRES(m_cs);
  CReqQueue* QueueOfHostThread() ZAZ_NO_THREAD_SAFETY_ANALYSIS;
  BOOL IsTaskLive(CCmdTask* pTask);

  // A callback in progress: registered only while the sink is in the list,
  // so RemoveEventSink can wait for it to return.
  class CDelivery;
  BOOL BeginDelivery(IQKCmdServiceEvent* pSink);
  // Whether a callback of pSink is in progress on a thread other than self.
  BOOL IsDeliveringElsewhere(IQKCmdServiceEvent* pSink, std::thread::id self)
      ZAZ_REQUIRES(m_csDelivery);
  void EndDelivery(IQKCmdServiceEvent* pSink);
  void SnapshotSinks(std::vector<IQKCmdServiceEvent*>& vecSinks);
  // One report to every sink: called at once with bDirect, else queued as a
  // CSinkNotice that fill completes, with the serial of the task nTaskId.
  template <class Call, class Fill>
  void Fire(long nTaskId, BOOL bDirect, const Call& call, const Fill& fill);
  // FireResult, queued, for each of the reports in turn.
  void QueueResults(long nTaskId, uint64_t nSerial, const PartReport* pReports, size_t nCount);
  // Registers the task's identifier with a new serial, or throws.
  void AddTaskSerial(CCmdTask* pTask) ZAZ_REQUIRES(m_lockTasks);
  // Deletes a task that is out of the list, its identifier freed after it.
  void DestroyTask(CCmdTask* pTask) ZAZ_REQUIRES(m_lockTasks);

  CReqThread* m_pReqThread;
  // Set and read under m_lockSinks: reports push into it from any thread.
  CReqQueue* m_pReqQueue ZAZ_GUARDED_BY(m_lockSinks);
  CReadWriteLock m_lockSinks;
  CReadWriteLock m_lockTasks;
  CMutex m_cs;
  CTimerThread* m_pTimerThread;
  // The periodic tasks' next checks, and the timer they wake (null once it
  // is stopped): a task comes due at its own deadline, in deadline order,
  // at a cost that does not grow with the number of tasks. A leaf lock.
  CMutex m_csDeadlines;
  CDeadlineHeap m_deadlines ZAZ_GUARDED_BY(m_csDeadlines);
  CTimerThread* m_pDeadlineTimer ZAZ_GUARDED_BY(m_csDeadlines);
  std::atomic<UINT> m_nTickPeriodMs;
  CList<IQKCmdServiceEvent*, IQKCmdServiceEvent*> m_listSinks ZAZ_GUARDED_BY(m_lockSinks);
  CList<CCmdTask*, CCmdTask*> m_listTasks ZAZ_GUARDED_BY(m_lockTasks);
  // Where each task of m_listTasks sits: a look-up costs the same however
  // many tasks there are.
  std::unordered_map<CCmdTask*, POSITION> m_taskAt ZAZ_GUARDED_BY(m_lockTasks);
  // Guards the five strings and the notices (m_cs serialises start-up and
  // guards the offset).
  CMutex m_csSettings;
  CString m_strDataDir ZAZ_GUARDED_BY(m_csSettings);
  CString m_strAppName ZAZ_GUARDED_BY(m_csSettings);
  CString m_strLang ZAZ_GUARDED_BY(m_csSettings);
  CString m_strServer ZAZ_GUARDED_BY(m_csSettings);
  CString m_strCookie ZAZ_GUARDED_BY(m_csSettings);
  std::atomic<BOOL> m_bConnected;
  LONGLONG m_nServerTimeOffset ZAZ_GUARDED_BY(m_cs);
  // Notices of the last Init not yet reported.
  std::vector<CString> m_vecNotices ZAZ_GUARDED_BY(m_csSettings);
  // Identifiers where addresses are wider than 32 bits; under m_lockTasks.
  CTaskIdRegistry m_taskIds ZAZ_GUARDED_BY(m_lockTasks);
  // Written under m_lockTasks, read from any thread (its own lock).
  CTaskSerials m_taskSerials;
  // Callbacks in progress, by sink and calling thread.
  CMutex m_csDelivery;
  CCondition m_cvDelivery;  // a callback ended
  std::vector<std::pair<IQKCmdServiceEvent*, std::thread::id>> m_vecDelivering
      ZAZ_GUARDED_BY(m_csDelivery);
};

}  // namespace DORevEdo

#endif  // ZAZ_SVC_QKCMDSERVICE_H_
