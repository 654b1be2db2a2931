// Compiled, not run: each PROBE_* access below breaks a lock rule, and the
// clang build must refuse it. Without a probe the file must compile, so the
// lock-holding forms beside them are known to be accepted.
#include "AnnotatedMutex.h"
#include "WinInetEngine.h"
#include "support/Mutex.h"

namespace {

class Counter {
 public:
  int Read() {
    zaz_posix::MutexLock lock(mutex_);
    return value_;
  }
  void WaitForChange() {
    zaz_posix::MutexLock lock(mutex_);
    changed_.Wait(mutex_);
  }
  void Bump() {
    zaz_posix::MutexLock lock(mutex_);
    BumpLocked();
  }
#if defined(PROBE_UNGUARDED_READ)
  int ReadWithoutLock() { return value_; }
#elif defined(PROBE_REQUIRES_UNMET)
  void BumpWithoutLock() { BumpLocked(); }
#elif defined(PROBE_WAIT_UNHELD)
  void WaitWithoutLock() { changed_.Wait(mutex_); }
#endif

 private:
  void BumpLocked() ZAZ_REQUIRES(mutex_) { ++value_; }

  zaz_posix::Mutex mutex_;
  zaz_posix::Condition changed_;
  int value_ ZAZ_GUARDED_BY(mutex_) = 0;
};

class Total {
 public:
  int Read() {
    CMutexLock lock(m_cs);
    return m_nTotal;
  }
#if defined(PROBE_CMUTEX_UNGUARDED)
  void WriteWithoutLock() { m_nTotal = 1; }
#endif

 private:
  CMutex m_cs;
  int m_nTotal ZAZ_GUARDED_BY(m_cs) = 0;
};

bool EngineThreadRunning() {
  zaz_wininet::Engine& engine = zaz_wininet::Engine::Get();
  zaz_wininet::Engine::Lock lock(engine);
  return engine.threadRunning();
}
#if defined(PROBE_ENGINE_UNLOCKED)
bool EngineThreadRunningWithoutLock() { return zaz_wininet::Engine::Get().threadRunning(); }
#endif

}  // namespace

int ZazLockProbe() {
  Counter counter;
  counter.Bump();
  Total total;
  return counter.Read() + total.Read() + (EngineThreadRunning() ? 1 : 0);
}
