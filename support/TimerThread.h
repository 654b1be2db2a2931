// CTimerThread: a thread that calls OnTimerTick once per period until told
// to stop.
//
// Ticks are due on fixed deadlines, one period apart from the thread's
// start, so the work of a tick never shifts the ticks after it. A tick that
// returns past the next deadline is followed at once by one more tick, and
// the deadlines after it stay on the same grid: missed ticks are not made
// up. Ticks never overlap, and a stop is seen at the latest when the
// running tick returns. The first tick comes one period after the thread
// began.
//
// Beside the ticks, the thread wakes at the deadline given to WakeBy (the
// earliest of those given, from any thread) and calls OnTimerDeadline,
// which names the next one: the thread sleeps until the first of that and
// the next tick, on an event that an earlier WakeBy sets.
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

  // The milliseconds that deadlines are counted on (by default
  // GetTickCount64); null restores the default. Set before Start.
  using Clock = ULONGLONG (*)();
  void SetClock(Clock pfnClock) { m_pfnClock = pfnClock; }

  // The thread calls OnTimerDeadline once Now() reaches nDeadline (or
  // the earliest deadline given before it that has not come yet).
  // kNoDeadline asks for nothing. Any thread; harmless when idle.
  static constexpr ULONGLONG kNoDeadline = ~0ULL;
  void WakeBy(ULONGLONG nDeadline);

  // On the clock below.
  ULONGLONG Now() const;

  // Milliseconds between ticks, 1000 by default; read afresh for every
  // deadline.
  std::atomic<UINT> m_nPeriod;

 private:
  static DWORD WINAPI ThreadProc(LPVOID pParam);
  void Loop();
  // Lowers the wake deadline to nDeadline; TRUE when it was later.
  BOOL LowerWake(ULONGLONG nDeadline);
  // Calls OnTimerDeadline when the wake deadline has come by nNow.
  void RunDeadline(ULONGLONG nNow);
  // The deadline after nDeadline, met at nNow: a period on, past those that
  // nNow has overtaken.
  ULONGLONG NextDeadline(ULONGLONG nDeadline, ULONGLONG nNow) const;

  ITimerThreadRunnable* m_pRunnable;
  CThreadControl m_thread;
  int m_nPriority;
  std::atomic<Clock> m_pfnClock;
  std::atomic<ULONGLONG> m_nWakeBy;  // kNoDeadline: none asked for
  HANDLE m_hWake;                    // auto-reset: the wake deadline came earlier
};

#endif  // ZAZ_SUPPORT_TIMERTHREAD_H_
