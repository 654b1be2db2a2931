// Closes a kernel handle when the test leaves its scope.
#ifndef ZAZ_TESTS_POSIX_SCOPEDHANDLE_H_
#define ZAZ_TESTS_POSIX_SCOPEDHANDLE_H_

#include <windows.h>

class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle = nullptr) : handle_(handle) {}
  ~ScopedHandle() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  HANDLE get() const { return handle_; }
  // Gives the handle up, e.g. to close it by hand.
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }

 private:
  HANDLE handle_;
};

// Long enough never to expire on a loaded machine; waits that should succeed
// use it in place of INFINITE so that a fault fails the test, not hangs it.
constexpr DWORD kDeadlineMs = 10000;

#endif  // ZAZ_TESTS_POSIX_SCOPEDHANDLE_H_
