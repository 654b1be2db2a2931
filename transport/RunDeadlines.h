// CRunDeadlines: one thread that holds the next bound of every waiting run
// and posts the run to its executor when that bound comes.
//
// A run that waits for WinInet sets the time by which it wants a turn
// whether or not WinInet has answered (its silence time-out, its head and
// run deadlines, the end of its progress span); a run that goes on before
// then moves or removes it. The turn that the post brings re-checks the
// bounds itself: a deadline is a wake-up, never a verdict.
//
// Contracts:
//  - Set, Remove and a deadline's coming cost O(log n) in the runs that
//    wait; nothing is done for a run between its deadlines.
//  - A run's deadline posts it once; after Remove returns, its earlier
//    deadline posts nothing.
//  - Shutdown ends the thread after its stop signal and forgets every
//    deadline; a later Set starts it again.
#ifndef ZAZ_TRANSPORT_RUNDEADLINES_H_
#define ZAZ_TRANSPORT_RUNDEADLINES_H_

#include <windows.h>

#include <atomic>
#include <thread>

#include "support/DeadlineHeap.h"
#include "support/Mutex.h"
#include "transport/RunExecutor.h"

class CRunDeadlines {
 public:
  explicit CRunDeadlines(CRunExecutor* pExecutor);
  ~CRunDeadlines();  // Shutdown
  CRunDeadlines(const CRunDeadlines&) = delete;
  CRunDeadlines& operator=(const CRunDeadlines&) = delete;

  // Posts pRun once GetTickCount64() reaches nDeadline, in place of the
  // deadline it had.
  void Set(IRunTurn* pRun, ULONGLONG nDeadline);
  void Remove(IRunTurn* pRun);
  void Shutdown();

  size_t GetWaitingCount();
  bool IsRunning();
  bool IsDrained() const { return m_bDrained.load(); }

 private:
  void Serve();

  CRunExecutor* const m_pExecutor;
  CMutex m_cs;
  CDeadlineHeap m_heap ZAZ_GUARDED_BY(m_cs);
  std::thread m_thread ZAZ_GUARDED_BY(m_cs);
  bool m_bStopping ZAZ_GUARDED_BY(m_cs) = false;
  ULONGLONG m_nWakeAt ZAZ_GUARDED_BY(m_cs) = CDeadlineHeap::kNone;  // the thread's wait
  HANDLE m_hWake;  // auto-reset: an earlier deadline, or the stop signal
  CMutex m_csShutdown;
  std::atomic<bool> m_bDrained{true};
};

#endif  // ZAZ_TRANSPORT_RUNDEADLINES_H_
