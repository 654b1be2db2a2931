// CTimerThread: a thread that calls OnTimerTick once per period until told
// to stop.
//
// The thread sleeps on its stop event with the period as the time-out, so
// the period runs from the end of one tick to the start of the next, ticks
// never overlap, and a stop is seen at the latest when the running tick
// returns. The first tick comes one period after Start.
#ifndef ZAZ_SUPPORT_TIMERTHREAD_H_
#define ZAZ_SUPPORT_TIMERTHREAD_H_

#include <windows.h>

#include <atomic>

#include "support/ITimerThreadRunnable.h"
#include "support/ThreadControl.h"

class CTimerThread {
 public:
  // pRunnable is not owned; nPriority is a Win32 thread priority (0: normal).
  CTimerThread(ITimerThreadRunnable* pRunnable, int nPriority);
  virtual ~CTimerThread();  // Stop()

  CTimerThread(const CTimerThread&) = delete;
  CTimerThread& operator=(const CTimerThread&) = delete;

  // TRUE when a timer thread runs afterwards; a second Start starts nothing.
  BOOL Start();
  // Signals the thread and waits for its end: up to 5000 ms, then
  // terminated on Windows; elsewhere Stop waits on until it ends. Harmless
  // when idle.
  void Stop();

  void SetPeriod(UINT nPeriodMs) { m_nPeriod = nPeriodMs; }
  UINT GetPeriod() const { return m_nPeriod; }

  // Milliseconds between ticks, 1000 by default; read afresh for every wait.
  std::atomic<UINT> m_nPeriod;

 private:
  static DWORD WINAPI ThreadProc(LPVOID pParam);
  void Loop();

  ITimerThreadRunnable* m_pRunnable;
  CThreadControl m_thread;
  int m_nPriority;
};

#endif  // ZAZ_SUPPORT_TIMERTHREAD_H_
