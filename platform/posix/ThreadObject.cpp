#include "ThreadObject.h"

#include <limits.h>
#include <pthread.h>

#include <algorithm>

namespace zaz_posix {

ThreadObject::ThreadObject(LPTHREAD_START_ROUTINE start, LPVOID parameter, bool suspended)
    : WaitableObject(/*manual_reset=*/true, /*signaled=*/false),
      start_(start),
      parameter_(parameter),
      suspend_count_(suspended ? 1 : 0),
      exit_code_(STILL_ACTIVE) {}

bool ThreadObject::Launch(const std::shared_ptr<ThreadObject>& self, SIZE_T stack_size,
                          DWORD* thread_id) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stack_size != 0) {
    pthread_attr_setstacksize(&attr, std::max<size_t>(stack_size, PTHREAD_STACK_MIN));
  }
  // The system thread holds its own reference until it ends.
  auto* ref = new std::shared_ptr<ThreadObject>(self);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, &ThreadObject::Main, ref);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete ref;
    return false;
  }
  std::unique_lock<std::mutex> lock(self->mutex_);
  self->cv_.wait(lock, [&] { return self->started_; });
  if (thread_id != nullptr) *thread_id = self->thread_id_;
  return true;
}

void* ThreadObject::Main(void* arg) {
  std::shared_ptr<ThreadObject> self;
  {
    auto* ref = static_cast<std::shared_ptr<ThreadObject>*>(arg);
    self = std::move(*ref);
    delete ref;
  }
  {
    std::unique_lock<std::mutex> lock(self->mutex_);
    self->thread_id_ = GetCurrentThreadId();
    self->started_ = true;
    self->cv_.notify_all();
    self->cv_.wait(lock, [&] { return self->suspend_count_ == 0; });
  }
  const DWORD code = self->start_(self->parameter_);
  std::lock_guard<std::mutex> lock(DispatcherMutex());
  self->exit_code_ = code;
  self->SignalLocked();
  return nullptr;
}

DWORD ThreadObject::Resume() {
  std::lock_guard<std::mutex> lock(mutex_);
  const DWORD previous = suspend_count_;
  if (suspend_count_ > 0 && --suspend_count_ == 0) cv_.notify_all();
  return previous;
}

DWORD ThreadObject::ExitCode() const {
  std::lock_guard<std::mutex> lock(DispatcherMutex());
  return exit_code_;
}

}  // namespace zaz_posix
