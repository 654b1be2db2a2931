// CMutex: a critical section the compiler can reason about, and CMutexLock,
// its scoped guard. Fields it guards are marked ZAZ_GUARDED_BY; the clang
// build checks every access. Recursive, like the critical section it is.
#ifndef ZAZ_SUPPORT_MUTEX_H_
#define ZAZ_SUPPORT_MUTEX_H_

#include <condition_variable>

#include "afxmt.h"
#include "support/ThreadAnnotations.h"

class ZAZ_CAPABILITY("mutex") CMutex : public CCriticalSection {
 public:
  CMutex() = default;
  CMutex(const CMutex&) = delete;
  CMutex& operator=(const CMutex&) = delete;

  void Acquire() ZAZ_ACQUIRE() ZAZ_NO_THREAD_SAFETY_ANALYSIS { Lock(); }
  void Release() ZAZ_RELEASE() ZAZ_NO_THREAD_SAFETY_ANALYSIS { Unlock(); }
};

class ZAZ_SCOPED_CAPABILITY CMutexLock {
 public:
  explicit CMutexLock(CMutex& mutex) ZAZ_ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.Acquire(); }
  ~CMutexLock() ZAZ_RELEASE() { m_mutex.Release(); }
  CMutexLock(const CMutexLock&) = delete;
  CMutexLock& operator=(const CMutexLock&) = delete;

 private:
  CMutex& m_mutex;
};

// CCondition: waits for a change that is made under a CMutex. Wait releases
// the mutex (held once) while it sleeps and holds it again on return; the
// caller checks its condition in a loop, as wakes may be spurious.
class CCondition {
 public:
  CCondition() = default;
  CCondition(const CCondition&) = delete;
  CCondition& operator=(const CCondition&) = delete;

  void Wait(CMutex& mutex) ZAZ_REQUIRES(mutex) ZAZ_NO_THREAD_SAFETY_ANALYSIS {
    Unlocker unlocker{mutex};
    m_cv.wait(unlocker);
  }
  void NotifyAll() { m_cv.notify_all(); }
  void NotifyOne() { m_cv.notify_one(); }

 private:
  // The lockable that the standard condition takes.
  struct Unlocker {
    CMutex& mutex;
    void lock() ZAZ_NO_THREAD_SAFETY_ANALYSIS { mutex.Acquire(); }
    void unlock() ZAZ_NO_THREAD_SAFETY_ANALYSIS { mutex.Release(); }
  };
  std::condition_variable_any m_cv;
};

#endif  // ZAZ_SUPPORT_MUTEX_H_
