// A thread made by CreateThread. Its handle is signalled once the start
// routine has returned and the thread's exit (its thread-local
// destructors) has run; the object lives until both the thread has ended and
// every handle to it is closed.
//
// Like CreateThread, Launch returns without waiting for the new thread to
// run: its id is handed out here, not read by the thread itself.
#ifndef ZAZ_POSIX_THREADOBJECT_H_
#define ZAZ_POSIX_THREADOBJECT_H_

#include <windows.h>

#include <atomic>
#include <memory>

#include "AnnotatedMutex.h"
#include "KernelObject.h"

namespace zaz_posix {

class ThreadObject : public WaitableObject {
 public:
  ThreadObject(LPTHREAD_START_ROUTINE start, LPVOID parameter, bool suspended);

  // Starts the system thread. False (and errno-free) when no thread could
  // be made.
  static bool Launch(const std::shared_ptr<ThreadObject>& self, SIZE_T stack_size,
                     DWORD* thread_id);
  // GetCurrentThreadId: the id Launch gave this thread, or for a thread
  // made otherwise, the kernel's id.
  static DWORD CurrentId();

  // Returns the previous suspend count; at 1 the thread starts running.
  DWORD Resume();
  // STILL_ACTIVE until the start routine has returned.
  DWORD ExitCode() const;
  void SetPriority(int priority) { priority_.store(priority); }
  int Priority() const { return priority_.load(); }
  // The thread has left its start routine and run its exit: sets the exit
  // code and signals the handle.
  static void Finish(const std::shared_ptr<ThreadObject>& self, DWORD code);

 private:
  static void* Main(void* arg);

  const LPTHREAD_START_ROUTINE start_;
  const LPVOID parameter_;
  Mutex mutex_;
  Condition resumed_;
  DWORD suspend_count_ ZAZ_GUARDED_BY(mutex_);
  DWORD thread_id_ = 0;  // set by Launch before the system thread starts
  DWORD exit_code_ ZAZ_GUARDED_BY(DispatcherMutex());
  std::atomic<int> priority_{THREAD_PRIORITY_NORMAL};
};

}  // namespace zaz_posix

#endif  // ZAZ_POSIX_THREADOBJECT_H_
