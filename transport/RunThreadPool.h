// CRunThreadPool: the threads that handlers' runs execute on.
//
// A run takes an idle thread when there is one and a new thread otherwise,
// up to the most runs at once (DEFAULT_MAX_RUNS unless set); past that it
// waits, holding no thread, and the runs that wait start in the order they
// came, each on the thread of a run that has ended. A thread that has had
// no run for the idle time ends; Shutdown ends them all.
//
// A run is a function and its parameter; Run returns its ticket, never 0.
// The pool touches nothing of a run's parameter: the run's owner learns of
// its end by its own means.
#ifndef ZAZ_TRANSPORT_RUNTHREADPOOL_H_
#define ZAZ_TRANSPORT_RUNTHREADPOOL_H_

#include <windows.h>

#include <atomic>
#include <list>
#include <unordered_map>

#include "afx.h"
#include "afxmt.h"
#include "support/Mutex.h"

class CRunThreadPool {
 public:
  typedef void (*RunProc)(LPVOID pParam);
  typedef ULONGLONG Ticket;

  enum : DWORD { DEFAULT_IDLE_MS = 5000 };
  enum : int { DEFAULT_MAX_RUNS = 64 };

  explicit CRunThreadPool(DWORD nIdleMs = DEFAULT_IDLE_MS, int nMaxRuns = DEFAULT_MAX_RUNS);
  ~CRunThreadPool();  // Shutdown
  CRunThreadPool(const CRunThreadPool&) = delete;
  CRunThreadPool& operator=(const CRunThreadPool&) = delete;

  // Runs pfnRun(pParam) on an idle thread, or on a new one, or, with the
  // most runs under way, once the runs that waited before it have started
  // and one more has ended. 0 when no thread could be made; the run then
  // never happens.
  Ticket Run(RunProc pfnRun, LPVOID pParam);
  // TRUE when the run was still waiting: it is taken out and never happens.
  // FALSE once it has started (or is unknown); its owner then stops it.
  BOOL CancelWaiting(Ticket nTicket);
  // The most runs at once, 1 or more; a raise starts waiting runs at once,
  // a cut lets the runs under way end.
  void SetMaxRuns(int nMaxRuns);
  int GetMaxRuns();
  // Last resort for a run that does not end: ends its thread where a thread
  // can be ended from outside (Windows). TRUE when the run no longer runs
  // (also when it had already ended); FALSE where it runs on.
  BOOL TerminateRun(Ticket nTicket);
  // Waits for the runs under way, then ends every thread and waits until
  // each has gone. Runs started meanwhile are waited for too. The pool can
  // be used again afterwards.
  void Shutdown();

  // Shutdown has ended every thread and no run came since: nothing of the
  // pool runs. Reads no lock, so that it is safe as the module unloads.
  bool IsDrained() const { return m_bDrained.load(); }

  // Threads alive, busy or idle (for tests and measurements).
  int GetThreadCount();
  int GetIdleCount();
  int GetWaitingCount();
  // Waits until at least nIdle threads are idle; FALSE when nMilliseconds
  // passed first.
  BOOL WaitForIdle(int nIdle, DWORD nMilliseconds);

 private:
  struct Worker;
  typedef std::list<Worker*> WorkerList;
  struct Waiting {
    RunProc pfnRun;
    LPVOID pParam;
    Ticket nTicket;
  };
  typedef std::list<Waiting> WaitingList;
  enum class AfterRun { kNextRun, kIdle, kLeave };

  static UINT ThreadMain(LPVOID pParam);
  void Serve(Worker* pWorker);
  // A run's end: the worker takes the first waiting run, goes idle, or is
  // to end.
  AfterRun Park(Worker* pWorker);
  // Hands the run to the worker, which is in m_busy.
  static void Assign(Worker* pWorker, RunProc pfnRun, LPVOID pParam, Ticket nTicket);
  // The first waiting run, taken out; the list is not empty.
  Waiting TakeFirstWaiting() ZAZ_REQUIRES(m_cs);
  // Starts waiting runs while fewer than the most are under way.
  void StartWaiting();
  // A new thread for the run, which is counted in m_nStarting; FALSE when
  // none could be made.
  BOOL RunOnNewThread(RunProc pfnRun, LPVOID pParam, Ticket nTicket);
  // The worker's wait is over: TRUE with a new run, FALSE when it leaves.
  BOOL Unpark(Worker* pWorker);
  void MoveTo(Worker* pWorker, WorkerList& list) ZAZ_REQUIRES(m_cs);
  // Frees the workers whose threads have ended.
  void ReapExited() ZAZ_REQUIRES(m_cs);
  Worker* MakeWorker();
  static void FreeWorker(Worker* pWorker);

  const DWORD m_nIdleMs;
  CMutex m_cs;
  WorkerList m_busy ZAZ_GUARDED_BY(m_cs);
  WorkerList m_idle ZAZ_GUARDED_BY(m_cs);    // the last one parked at the back
  WorkerList m_exited ZAZ_GUARDED_BY(m_cs);  // leaving or gone; freed once gone
  // Runs that wait for a thread, first come at the front, and where each
  // sits, so that a cancel and a start cost the same however many wait.
  WaitingList m_waiting ZAZ_GUARDED_BY(m_cs);
  std::unordered_map<Ticket, WaitingList::iterator> m_waitingAt ZAZ_GUARDED_BY(m_cs);
  int m_nMaxRuns ZAZ_GUARDED_BY(m_cs);
  int m_nStarting ZAZ_GUARDED_BY(m_cs);  // runs whose new thread is being made
  Ticket m_nLastTicket ZAZ_GUARDED_BY(m_cs);
  BOOL m_bShuttingDown ZAZ_GUARDED_BY(m_cs);  // no worker parks
  CMutex m_csShutdown;                        // one Shutdown at a time
  CEvent m_evtParked;                  // manual-reset; set when a worker parks, reset under m_cs
  std::atomic<bool> m_bDrained{true};  // written under m_cs
};

// The module's pool; zaZadIveFini shuts it down. It goes with the module
// once Fini has drained it, and is kept otherwise, so that no thread of it
// ever meets a pool that is gone.
CRunThreadPool& GetRunThreadPool();

#endif  // ZAZ_TRANSPORT_RUNTHREADPOOL_H_
