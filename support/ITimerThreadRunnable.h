// ITimerThreadRunnable: what the thread of CTimerThread calls back.
//
// Every call runs on the timer thread with no lock of CTimerThread held and
// returns a status of the HRESULT kind (negative: failure, 0: success).
#ifndef ZAZ_SUPPORT_ITIMERTHREADRUNNABLE_H_
#define ZAZ_SUPPORT_ITIMERTHREADRUNNABLE_H_

#include <windows.h>

class ITimerThreadRunnable {
 public:
  // Before the loop. Failure ends the thread; OnTimerThreadEnd is not called.
  virtual HRESULT OnTimerThreadBegin() = 0;
  // Once per period. A negative status ends the loop; an exception is
  // swallowed and the ticks go on.
  virtual HRESULT OnTimerTick() = 0;
  // When a deadline given to CTimerThread::WakeBy has come (nNow on the
  // timer's clock): returns the next deadline wanted, or
  // CTimerThread::kNoDeadline (~0) for none. An exception is swallowed.
  virtual ULONGLONG OnTimerDeadline(ULONGLONG nNow) {
    (void)nNow;
    return ~0ULL;
  }
  // After the loop, when OnTimerThreadBegin succeeded.
  virtual HRESULT OnTimerThreadEnd() = 0;

 protected:
  ~ITimerThreadRunnable() = default;
};

#endif  // ZAZ_SUPPORT_ITIMERTHREADRUNNABLE_H_
