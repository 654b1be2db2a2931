/*
 * Holds a thread's posted messages and its pending quit under one mutex, and mirrors whether
 * anything is there into an eventfd. Post and PostQuit record their change, update the descriptor
 * and wake the blocked Get calls, which scan again from the front. The descriptor is updated
 * before the mutex is released, so its state follows the queue's.
 */
#include "MessageQueue.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace zaz_posix {

MessageQueue::MessageQueue() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

MessageQueue::~MessageQueue() {
  if (fd_ >= 0) close(fd_);
}

bool MessageQueue::Post(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, DWORD* error) {
  MutexLock lock(mutex_);
  if (closed_) {
    *error = ERROR_INVALID_THREAD_ID;
    return false;
  }
  if (messages_.size() >= kMaxPosted) {
    *error = ERROR_NOT_ENOUGH_QUOTA;
    return false;
  }
  MSG msg{};
  msg.hwnd = hwnd;
  msg.message = message;
  msg.wParam = wparam;
  msg.lParam = lparam;
  msg.time = GetTickCount();
  messages_.push_back(msg);
  SyncFdLocked();
  changed_.NotifyAll();
  return true;
}

void MessageQueue::PostQuit(int exit_code) {
  MutexLock lock(mutex_);
  quit_ = true;
  quit_code_ = exit_code;
  SyncFdLocked();
  changed_.NotifyAll();
}

bool MessageQueue::Matches(const MSG& msg, HWND hwnd, UINT min, UINT max) {
  const HWND thread_only = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
  if (hwnd == thread_only) {
    if (msg.hwnd != nullptr) return false;
  } else if (hwnd != nullptr && msg.hwnd != hwnd) {
    return false;
  }
  // Only a pair of zeros turns the range test off: min 5 with max 0 matches nothing.
  return (min == 0 && max == 0) || (msg.message >= min && msg.message <= max);
}

MessageQueue::Result MessageQueue::Get(MSG* msg, HWND hwnd, UINT min, UINT max, bool remove,
                                       bool wait) {
  MutexLock lock(mutex_);
  for (;;) {
    for (auto it = messages_.begin(); it != messages_.end(); ++it) {
      if (!Matches(*it, hwnd, min, max)) continue;
      *msg = *it;
      if (remove) {
        messages_.erase(it);
        SyncFdLocked();
      }
      return Result::kMessage;
    }
    // Reached only when no message matches, so matching messages go first, even those posted after
    // PostQuit. Messages the filter skips stay queued and do not hold the quit back.
    if (quit_) {
      *msg = MSG{};
      msg->message = WM_QUIT;
      msg->wParam = static_cast<WPARAM>(quit_code_);
      msg->time = GetTickCount();
      if (remove) {
        quit_ = false;
        SyncFdLocked();
      }
      return Result::kQuit;
    }
    if (!wait) return Result::kNone;
    changed_.Wait(mutex_);
  }
}

void MessageQueue::RemoveWindowMessages(HWND hwnd) {
  MutexLock lock(mutex_);
  for (auto it = messages_.begin(); it != messages_.end();) {
    // Erasing from a deque invalidates its iterators, so the loop goes on from the one erase
    // returns.
    it = it->hwnd == hwnd ? messages_.erase(it) : it + 1;
  }
  SyncFdLocked();
}

void MessageQueue::Close() {
  MutexLock lock(mutex_);
  closed_ = true;
}

void MessageQueue::SyncFdLocked() {
  if (fd_ < 0) return;
  const bool readable = !messages_.empty() || quit_;
  // Writes only on the change from empty to filled, so three posts in a row leave the counter at 1
  // and a single read clears it.
  if (readable == fd_readable_) return;
  if (readable) {
    const uint64_t one = 1;
    if (write(fd_, &one, sizeof(one)) != sizeof(one)) return;
  } else {
    uint64_t count = 0;
    if (read(fd_, &count, sizeof(count)) != sizeof(count)) return;
  }
  // Recorded only after the read or write succeeded; after a failure the next change tries again.
  fd_readable_ = readable;
}

}  // namespace zaz_posix
