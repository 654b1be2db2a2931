// The process-wide state of the user32 subset: window classes, windows and
// the message queue of every thread that has one.
//
// Lock order: the registry's mutex, then a queue's. No window procedure is
// ever called with the registry's mutex held.
#ifndef ZAZ_POSIX_WINDOWREGISTRY_H_
#define ZAZ_POSIX_WINDOWREGISTRY_H_

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "AnnotatedMutex.h"
#include "MessageQueue.h"

namespace zaz_posix {

class WindowRegistry {
 public:
  static WindowRegistry& Instance();

  // What a caller may use of a window without holding the registry's lock.
  struct WindowView {
    WNDPROC proc = nullptr;
    DWORD thread_id = 0;
  };

  // The calling thread's queue, made on first use; it goes, with the
  // thread's windows, when the thread ends.
  std::shared_ptr<MessageQueue> CurrentQueue();

  ATOM RegisterClass(const WNDCLASSA& wc, DWORD* error);
  bool UnregisterClass(LPCSTR name, DWORD* error);

  // Adds a window of the given class for the calling thread.
  HWND AddWindow(LPCSTR class_name, WNDPROC* proc, DWORD* error);
  // False when hwnd is not (any longer) a window.
  bool Find(HWND hwnd, WindowView* view);
  // Marks the window as being destroyed; false when it is not a window or
  // is already on its way out.
  bool BeginDestroy(HWND hwnd, WindowView* view);
  // Forgets the window and drops its waiting messages.
  void FinishDestroy(HWND hwnd);

  bool PostToWindow(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, DWORD* error);
  bool PostToThread(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam, DWORD* error);

  bool SetUserData(HWND hwnd, LONG_PTR value, LONG_PTR* previous);
  bool GetUserData(HWND hwnd, LONG_PTR* value);

  // Called by the thread's queue holder when the thread ends.
  void ThreadEnded(DWORD thread_id);

 private:
  struct WindowClass {
    ATOM atom;
    WNDPROC proc;
    int windows = 0;
  };
  struct Window {
    std::string class_key;
    WNDPROC proc;
    DWORD thread_id;
    std::shared_ptr<MessageQueue> queue;
    LONG_PTR user_data = 0;
    bool destroying = false;
  };

  WindowRegistry() = default;
  // The map key of a class given by name or by atom; empty if unknown.
  std::string ClassKeyLocked(LPCSTR name) const ZAZ_REQUIRES(mutex_);
  void EraseWindowLocked(std::unordered_map<uintptr_t, Window>::iterator it) ZAZ_REQUIRES(mutex_);

  Mutex mutex_;
  std::map<std::string, WindowClass> classes_ ZAZ_GUARDED_BY(mutex_);  // key: lower-case name
  std::unordered_map<uintptr_t, Window> windows_ ZAZ_GUARDED_BY(mutex_);
  std::unordered_map<DWORD, std::shared_ptr<MessageQueue>> queues_ ZAZ_GUARDED_BY(mutex_);
  ATOM next_atom_ ZAZ_GUARDED_BY(mutex_) = 0xC000;
  uintptr_t next_window_ ZAZ_GUARDED_BY(mutex_) = 0x10000;
};

}  // namespace zaz_posix

#endif  // ZAZ_POSIX_WINDOWREGISTRY_H_
