// CThreadControl: the start and stop protocol shared by the worker and timer
// threads.
//
// Start creates the thread suspended, re-arms the stop event and resumes it.
// Stop signals the stop event and waits for the thread's end. A thread that
// has not ended within the wait is terminated on Windows, as a last resort;
// elsewhere a thread cannot be terminated, so Stop keeps waiting: memory that
// a still-running thread uses is never freed under it.
//
// Start, SignalStop and Stop are for the owner's thread, never the
// controlled thread itself (SignalStop excepted).
#ifndef ZAZ_SUPPORT_THREADCONTROL_H_
#define ZAZ_SUPPORT_THREADCONTROL_H_

#include <windows.h>

#include <atomic>

#include "afx.h"

class CThreadControl {
 public:
  CThreadControl();
  ~CThreadControl();  // Stop() with the given default wait

  CThreadControl(const CThreadControl&) = delete;
  CThreadControl& operator=(const CThreadControl&) = delete;

  static const DWORD kDefaultStopWaitMs = 5000;

  // Runs pfnProc(pParam) on a new thread of the given priority. TRUE when a
  // thread runs afterwards (also when one already ran: nothing is started).
  BOOL Start(LPTHREAD_START_ROUTINE pfnProc, LPVOID pParam, int nPriority);
  // Tells the thread to end, without waiting.
  void SignalStop();
  // Signals, waits up to nWaitMs, then terminates (Windows) or waits on.
  // Harmless without a thread.
  void Stop(DWORD nWaitMs = kDefaultStopWaitMs);

  BOOL IsStarted() const { return m_hThread != nullptr; }
  // The auto-reset event the thread waits on; set by SignalStop and Stop.
  HANDLE GetStopEvent() const { return m_evtStop.m_hObject; }
  // TRUE from SignalStop or Stop until the next Start: the thread's check
  // between two pieces of work, without a wait on the event.
  BOOL IsStopSignalled() const { return m_bStopSignalled.load() ? TRUE : FALSE; }

 private:
  HANDLE m_hThread;
  CEvent m_evtStop;
  std::atomic<bool> m_bStopSignalled{false};
};

#endif  // ZAZ_SUPPORT_THREADCONTROL_H_
