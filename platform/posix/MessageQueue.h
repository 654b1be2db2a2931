// One thread's message queue: posted messages in order, a pending WM_QUIT,
// and an event descriptor that is readable while either is there.
#ifndef ZAZ_POSIX_MESSAGEQUEUE_H_
#define ZAZ_POSIX_MESSAGEQUEUE_H_

#include <windows.h>

#include <deque>

#include "AnnotatedMutex.h"

namespace zaz_posix {

class MessageQueue {
 public:
  // As on Windows: a queue refuses posts beyond this many waiting messages.
  static constexpr size_t kMaxPosted = 10000;

  MessageQueue();
  ~MessageQueue();
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  // False with the Win32 error code when the queue is closed or full.
  bool Post(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, DWORD* error);
  void PostQuit(int exit_code);

  enum class Result { kMessage, kQuit, kNone };
  // The first message that matches the filter (hwnd NULL: any; (HWND)-1:
  // thread messages only; min = max = 0: any number), else WM_QUIT once no
  // message matches. With wait, blocks until one of them is there.
  Result Get(MSG* msg, HWND hwnd, UINT min, UINT max, bool remove, bool wait);
  // Drops the waiting messages of a window that is being destroyed.
  void RemoveWindowMessages(HWND hwnd);
  // The thread has ended: posts fail from now on.
  void Close();

  int Fd() const { return fd_; }

 private:
  static bool Matches(const MSG& msg, HWND hwnd, UINT min, UINT max);
  void SyncFdLocked() ZAZ_REQUIRES(mutex_);

  Mutex mutex_;
  Condition changed_;
  std::deque<MSG> messages_ ZAZ_GUARDED_BY(mutex_);
  bool quit_ ZAZ_GUARDED_BY(mutex_) = false;
  int quit_code_ ZAZ_GUARDED_BY(mutex_) = 0;
  bool closed_ ZAZ_GUARDED_BY(mutex_) = false;
  bool fd_readable_ ZAZ_GUARDED_BY(mutex_) = false;
  const int fd_;
};

}  // namespace zaz_posix

#endif  // ZAZ_POSIX_MESSAGEQUEUE_H_
