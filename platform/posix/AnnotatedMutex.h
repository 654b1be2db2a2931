// The Win32 layer's locks, in a form the clang build checks: Mutex, its
// scoped guard MutexLock, and Condition, which waits on a held Mutex.
// Fields a Mutex guards are marked ZAZ_GUARDED_BY; functions that expect it
// held, ZAZ_REQUIRES. Not recursive, like the standard mutex it wraps.
#ifndef ZAZ_POSIX_ANNOTATEDMUTEX_H_
#define ZAZ_POSIX_ANNOTATEDMUTEX_H_

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "ThreadSafetyAnnotations.h"

namespace zaz_posix {

class ZAZ_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() ZAZ_ACQUIRE() { mutex_.lock(); }
  void Unlock() ZAZ_RELEASE() { mutex_.unlock(); }
  // Tells the analysis what a caller knows from elsewhere: this thread
  // holds the mutex.
  void AssertHeld() const ZAZ_ASSERT_CAPABILITY(this) {}

 private:
  friend class Condition;
  std::mutex mutex_;
};

class ZAZ_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ZAZ_ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~MutexLock() ZAZ_RELEASE() { mutex_.Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

// Waits for a change made under a Mutex. A wait releases the mutex while it
// sleeps and holds it again on return; wakes may be spurious, so callers
// test their condition in a loop.
class Condition {
 public:
  using Clock = std::chrono::steady_clock;

  Condition() = default;
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;

  void Wait(Mutex& mutex) ZAZ_REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
    cv_.wait(lock);
    lock.release();
  }
  // False once the deadline has passed.
  bool WaitUntil(Mutex& mutex, Clock::time_point deadline) ZAZ_REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
    const bool woken = cv_.wait_until(lock, deadline) == std::cv_status::no_timeout;
    lock.release();
    return woken;
  }
  void NotifyOne() { cv_.notify_one(); }
  void NotifyAll() { cv_.notify_all(); }

 private:
  std::condition_variable cv_;
};

}  // namespace zaz_posix

#endif  // ZAZ_POSIX_ANNOTATEDMUTEX_H_
