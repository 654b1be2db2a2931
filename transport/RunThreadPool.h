// CRunThreadPool: the threads that handlers' runs execute on.
//
// A run takes an idle thread when there is one and a new thread otherwise,
// so a run never waits for another: a run holds its thread for a whole
// request, and one silent server must not hold up any other task. A thread
// that has had no run for the idle time ends; Shutdown ends them all.
//
// A run is a function and its parameter; Run returns its ticket, never 0.
// The pool touches nothing of a run's parameter: the run's owner learns of
// its end by its own means.
#ifndef ZAZ_TRANSPORT_RUNTHREADPOOL_H_
#define ZAZ_TRANSPORT_RUNTHREADPOOL_H_

#include <windows.h>

#include <atomic>
#include <list>

#include "afx.h"
#include "afxmt.h"
#include "support/Mutex.h"

class CRunThreadPool {
 public:
  typedef void (*RunProc)(LPVOID pParam);
  typedef ULONGLONG Ticket;

  enum : DWORD { DEFAULT_IDLE_MS = 5000 };

  explicit CRunThreadPool(DWORD nIdleMs = DEFAULT_IDLE_MS);
  ~CRunThreadPool();  // Shutdown
  CRunThreadPool(const CRunThreadPool&) = delete;
  CRunThreadPool& operator=(const CRunThreadPool&) = delete;

  // Runs pfnRun(pParam) on an idle thread, or on a new one. 0 when no thread
  // could be made; the run then never happens.
  Ticket Run(RunProc pfnRun, LPVOID pParam);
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
  // Waits until at least nIdle threads are idle; FALSE when nMilliseconds
  // passed first.
  BOOL WaitForIdle(int nIdle, DWORD nMilliseconds);

 private:
  struct Worker;
  typedef std::list<Worker*> WorkerList;

  static UINT ThreadMain(LPVOID pParam);
  void Serve(Worker* pWorker);
  // A run's end: the worker goes idle; FALSE when it is to end instead.
  BOOL Park(Worker* pWorker);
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
