/*
 * Holds a flag under a mutex and wakes every waiter when it is raised. The flag stays up, so later
 * waits return at once until Reset lowers it.
 */
#include "tools/qkcmd-server/StopSignal.h"

namespace qkserver {

void StopSignal::Raise() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    raised_ = true;
  }
  cv_.notify_all();
}

void StopSignal::Reset() {
  std::lock_guard<std::mutex> lock(mu_);
  raised_ = false;
}

bool StopSignal::Raised() const {
  std::lock_guard<std::mutex> lock(mu_);
  return raised_;
}

bool StopSignal::WaitFor(std::chrono::milliseconds delay) const {
  std::unique_lock<std::mutex> lock(mu_);
  // The predicate is tested before sleeping and after each wake-up, so a spurious wake-up does not
  // end the delay early.
  return cv_.wait_for(lock, delay, [this] { return raised_; });
}

void StopSignal::Wait() const {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [this] { return raised_; });
}

}  // namespace qkserver
