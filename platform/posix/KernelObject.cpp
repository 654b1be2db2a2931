/*
 * Signals objects and blocks a thread until one of several is signalled, all under the one
 * dispatcher mutex. A signal sets the object's flag and wakes its registered waiters; a woken wait
 * then scans its objects again from the first. Waking hands nothing over, so a wait that finds the
 * signal already taken goes back to sleep.
 */
#include "KernelObject.h"

#include <algorithm>
#include <chrono>

namespace zaz_posix {

WaitableObject::WaitableObject(bool manual_reset, bool signaled)
    : manual_reset_(manual_reset), signaled_(signaled) {}

WaitableObject::~WaitableObject() = default;

Mutex& WaitableObject::DispatcherMutex() {
  // Never destroyed: detached threads may still signal during exit.
  static Mutex* mutex = new Mutex;
  return *mutex;
}

void WaitableObject::SignalLocked() {
  signaled_ = true;
  for (Waiter* waiter : waiters_) waiter->cv.NotifyOne();
}

bool WaitableObject::TryConsumeLocked() {
  if (!signaled_) return false;
  if (!manual_reset_) signaled_ = false;
  return true;
}

void WaitableObject::AddWaiterLocked(Waiter* waiter) { waiters_.push_back(waiter); }

void WaitableObject::RemoveWaiterLocked(Waiter* waiter) {
  // Drops every entry for this waiter: a wait that lists one object twice is unregistered by the
  // first call, and the second finds nothing.
  waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), waiter), waiters_.end());
}

int WaitForAny(const std::vector<std::shared_ptr<WaitableObject>>& objects, DWORD milliseconds) {
  using Clock = std::chrono::steady_clock;
  // Fixed once, so that spurious wakes and lost signals do not lengthen the wait.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  MutexLock lock(WaitableObject::DispatcherMutex());
  Waiter waiter;
  bool registered = false;
  int result = -1;
  for (;;) {
    for (size_t i = 0; i < objects.size(); ++i) {
      if (objects[i]->TryConsumeLocked()) {
        result = static_cast<int>(i);
        break;
      }
    }
    if (result >= 0 || milliseconds == 0) break;
    // The mutex has been held since the scan, so no signal can slip in between it and the sleep.
    if (!registered) {
      for (const auto& object : objects) object->AddWaiterLocked(&waiter);
      registered = true;
    }
    if (milliseconds == INFINITE) {
      waiter.cv.Wait(WaitableObject::DispatcherMutex());
    } else if (!waiter.cv.WaitUntil(WaitableObject::DispatcherMutex(), deadline)) {
      // A signal that raced with the deadline still counts.
      for (size_t i = 0; i < objects.size() && result < 0; ++i) {
        if (objects[i]->TryConsumeLocked()) result = static_cast<int>(i);
      }
      break;
    }
  }
  // The waiter lives on this stack, so no object may keep its pointer after the return.
  if (registered) {
    for (const auto& object : objects) object->RemoveWaiterLocked(&waiter);
  }
  return result;
}

}  // namespace zaz_posix
