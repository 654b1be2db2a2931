#include "ThreadObject.h"

#include <limits.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace zaz_posix {

namespace {

// Ids of threads from CreateThread: multiples of 4 like Win32's, above
// every kernel thread id (at most 2^22), so they never meet the id of a
// thread made otherwise.
const DWORD kFirstThreadId = 0x00400000;
std::atomic<DWORD> g_next_thread_id{kFirstThreadId};

DWORD NextThreadId() {
  // After 0xFFFFFFFC the counter wraps to 0, and the loop below then skips the values under
  // kFirstThreadId, 0 among them, which t_thread_id uses for "not known yet".
  DWORD id = g_next_thread_id.fetch_add(4);
  while (id < kFirstThreadId) id = g_next_thread_id.fetch_add(4);  // after a wrap
  return id;
}

thread_local DWORD t_thread_id = 0;

// Made first on each thread from CreateThread, so destroyed last of its
// thread-local objects: its handle is signalled only once the thread's
// exit has run, the destructors of every module's thread-local objects
// among it, as Win32 signals a thread once it has left every module.
struct ExitSignal {
  std::shared_ptr<ThreadObject> thread;
  DWORD code = STILL_ACTIVE;
  ExitSignal() = default;
  ExitSignal(const ExitSignal&) = delete;
  ExitSignal& operator=(const ExitSignal&) = delete;
  ~ExitSignal() {
    if (thread) ThreadObject::Finish(thread, code);
  }
};
thread_local ExitSignal t_exit_signal;

}  // namespace

DWORD ThreadObject::CurrentId() {
  // Main has already set the id of a thread started by Launch, so only other threads ask the
  // kernel, once each.
  if (t_thread_id == 0) t_thread_id = static_cast<DWORD>(syscall(SYS_gettid));
  return t_thread_id;
}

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
  // Nobody joins these threads; waiting goes through the object's signal instead.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stack_size != 0) {
    // pthread refuses a size below its minimum, so a small request is raised to it. Zero keeps the
    // system's default.
    pthread_attr_setstacksize(&attr, std::max<size_t>(stack_size, PTHREAD_STACK_MIN));
  }
  self->thread_id_ = NextThreadId();
  // The system thread holds its own reference until it ends.
  auto* ref = new std::shared_ptr<ThreadObject>(self);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, &ThreadObject::Main, ref);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // Main never ran, so the reference it would have taken over is freed here.
    delete ref;
    return false;
  }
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
  t_thread_id = self->thread_id_;
  ExitSignal& exit_signal = t_exit_signal;
  exit_signal.thread = self;
  {
    MutexLock lock(self->mutex_);
    while (self->suspend_count_ != 0) self->resumed_.Wait(self->mutex_);
  }
  exit_signal.code = self->start_(self->parameter_);
  return nullptr;
}

void ThreadObject::Finish(const std::shared_ptr<ThreadObject>& self, DWORD code) {
  MutexLock lock(DispatcherMutex());
  self->exit_code_ = code;
  self->SignalLocked();
}

DWORD ThreadObject::Resume() {
  MutexLock lock(mutex_);
  const DWORD previous = suspend_count_;
  if (suspend_count_ > 0 && --suspend_count_ == 0) resumed_.NotifyAll();
  return previous;
}

DWORD ThreadObject::ExitCode() const {
  MutexLock lock(DispatcherMutex());
  return exit_code_;
}

}  // namespace zaz_posix
