// CReqThread: the worker thread that serves a CReqQueue.
//
// The worker sleeps on the stop event and the queue's ready event (stop
// first, so a stop signal wins over waiting items) and, once woken, hands
// the items to the runnable one at a time until the queue is empty; a stop
// signalled meanwhile ends the loop before the next item. Items still
// queued when the loop ends stay in the queue.
//
// Order of use: construct the queue, construct this with the runnable,
// Start; later destroy this (which stops the thread) and only then the queue.
#ifndef ZAZ_SUPPORT_REQTHREAD_H_
#define ZAZ_SUPPORT_REQTHREAD_H_

#include <windows.h>

#include "afx.h"
#include "support/IReqThreadRunnable.h"
#include "support/ThreadControl.h"

class CReqThread {
 public:
  explicit CReqThread(IReqThreadRunnable* pRunnable);  // not owned
  virtual ~CReqThread();                               // Stop()

  CReqThread(const CReqThread&) = delete;
  CReqThread& operator=(const CReqThread&) = delete;

  // TRUE when a worker runs afterwards; a second Start starts nothing.
  BOOL Start();
  // Signals the worker and waits for its end: up to 5000 ms, then
  // terminated on Windows; elsewhere Stop waits on until it ends. Harmless
  // when idle.
  void Stop();
  // Tells the worker to end after the item it is handling, without waiting.
  void SignalStop() { m_thread.SignalStop(); }

 private:
  static DWORD WINAPI ThreadProc(LPVOID pParam);
  void Loop();

  IReqThreadRunnable* m_pRunnable;
  CThreadControl m_thread;
};

#endif  // ZAZ_SUPPORT_REQTHREAD_H_
