#include "WindowRegistry.h"

#include <ctype.h>

#include <utility>

namespace zaz_posix {

namespace {

// Takes the calling thread's queue away when the thread ends.
struct QueueHolder {
  std::shared_ptr<MessageQueue> queue;
  DWORD thread_id = 0;
  ~QueueHolder() {
    // A thread that never asked for a queue has nothing registered, so there is nothing to undo.
    if (queue) WindowRegistry::Instance().ThreadEnded(thread_id);
  }
};

thread_local QueueHolder t_queue;

// An atom travels in the low 16 bits of the pointer, so a value below 0x10000 is no string and
// must not be dereferenced. Null passes this test too, and callers check for it separately.
bool IsAtom(LPCSTR name) { return (reinterpret_cast<uintptr_t>(name) >> 16) == 0; }

std::string LowerCase(const char* text) {
  std::string key(text);
  // The cast is needed because tolower is undefined for negative values other than EOF.
  for (char& c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return key;
}

}  // namespace

WindowRegistry& WindowRegistry::Instance() {
  // Never destroyed: queues of other threads may still be torn down at exit.
  static WindowRegistry* registry = new WindowRegistry;
  return *registry;
}

std::shared_ptr<MessageQueue> WindowRegistry::CurrentQueue() {
  if (!t_queue.queue) {
    auto queue = std::make_shared<MessageQueue>();
    MutexLock lock(mutex_);
    t_queue.thread_id = GetCurrentThreadId();
    queues_[t_queue.thread_id] = queue;
    t_queue.queue = std::move(queue);
  }
  return t_queue.queue;
}

// The caller holds mutex_. An atom is found by a linear search, a name by its lower-case key.
std::string WindowRegistry::ClassKeyLocked(LPCSTR name) const {
  if (name == nullptr) return std::string();
  if (IsAtom(name)) {
    const ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
    for (const auto& entry : classes_) {
      if (entry.second.atom == atom) return entry.first;
    }
    return std::string();
  }
  std::string key = LowerCase(name);
  return classes_.count(key) != 0 ? key : std::string();
}

ATOM WindowRegistry::RegisterClass(const WNDCLASSA& wc, DWORD* error) {
  if (wc.lpfnWndProc == nullptr || wc.lpszClassName == nullptr || IsAtom(wc.lpszClassName) ||
      wc.lpszClassName[0] == '\0') {
    *error = ERROR_INVALID_PARAMETER;
    return 0;
  }
  std::string key = LowerCase(wc.lpszClassName);
  MutexLock lock(mutex_);
  if (classes_.count(key) != 0) {
    *error = ERROR_CLASS_ALREADY_EXISTS;
    return 0;
  }
  const ATOM atom = next_atom_++;
  if (next_atom_ == 0) next_atom_ = 0xC000;
  classes_.emplace(std::move(key), WindowClass{atom, wc.lpfnWndProc});
  return atom;
}

bool WindowRegistry::UnregisterClass(LPCSTR name, DWORD* error) {
  MutexLock lock(mutex_);
  const std::string key = ClassKeyLocked(name);
  auto it = classes_.find(key);
  if (key.empty() || it == classes_.end()) {
    *error = ERROR_CLASS_DOES_NOT_EXIST;
    return false;
  }
  if (it->second.windows > 0) {
    *error = ERROR_CLASS_HAS_WINDOWS;
    return false;
  }
  classes_.erase(it);
  return true;
}

HWND WindowRegistry::AddWindow(LPCSTR class_name, WNDPROC* proc, DWORD* error) {
  std::shared_ptr<MessageQueue> queue = CurrentQueue();
  MutexLock lock(mutex_);
  const std::string key = ClassKeyLocked(class_name);
  if (key.empty()) {
    *error = ERROR_CANNOT_FIND_WND_CLASS;
    return nullptr;
  }
  WindowClass& wc = classes_[key];
  ++wc.windows;
  next_window_ += 2;
  Window window{key, wc.proc, GetCurrentThreadId(), std::move(queue)};
  windows_.emplace(next_window_, std::move(window));
  *proc = wc.proc;
  return reinterpret_cast<HWND>(next_window_);
}

bool WindowRegistry::Find(HWND hwnd, WindowView* view) {
  MutexLock lock(mutex_);
  auto it = windows_.find(reinterpret_cast<uintptr_t>(hwnd));
  if (it == windows_.end()) return false;
  view->proc = it->second.proc;
  view->thread_id = it->second.thread_id;
  return true;
}

bool WindowRegistry::BeginDestroy(HWND hwnd, WindowView* view) {
  MutexLock lock(mutex_);
  auto it = windows_.find(reinterpret_cast<uintptr_t>(hwnd));
  if (it == windows_.end() || it->second.destroying) return false;
  it->second.destroying = true;
  view->proc = it->second.proc;
  view->thread_id = it->second.thread_id;
  return true;
}

void WindowRegistry::FinishDestroy(HWND hwnd) {
  MutexLock lock(mutex_);
  auto it = windows_.find(reinterpret_cast<uintptr_t>(hwnd));
  if (it != windows_.end()) EraseWindowLocked(it);
}

// The caller holds mutex_. The map entry goes last, because the class count and the message
// removal still read from it.
void WindowRegistry::EraseWindowLocked(std::unordered_map<uintptr_t, Window>::iterator it) {
  auto cls = classes_.find(it->second.class_key);
  if (cls != classes_.end()) --cls->second.windows;
  it->second.queue->RemoveWindowMessages(reinterpret_cast<HWND>(it->first));
  windows_.erase(it);
}

bool WindowRegistry::PostToWindow(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                                  DWORD* error) {
  // The lock is held across the post so that a window that DestroyWindow
  // has forgotten can never receive a message afterwards.
  MutexLock lock(mutex_);
  auto it = windows_.find(reinterpret_cast<uintptr_t>(hwnd));
  if (it == windows_.end()) {
    *error = ERROR_INVALID_WINDOW_HANDLE;
    return false;
  }
  return it->second.queue->Post(hwnd, message, wparam, lparam, error);
}

bool WindowRegistry::PostToThread(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam,
                                  DWORD* error) {
  MutexLock lock(mutex_);
  auto it = queues_.find(thread_id);
  if (it == queues_.end()) {
    *error = ERROR_INVALID_THREAD_ID;
    return false;
  }
  return it->second->Post(nullptr, message, wparam, lparam, error);
}

bool WindowRegistry::SetUserData(HWND hwnd, LONG_PTR value, LONG_PTR* previous) {
  MutexLock lock(mutex_);
  auto it = windows_.find(reinterpret_cast<uintptr_t>(hwnd));
  if (it == windows_.end()) return false;
  *previous = it->second.user_data;
  it->second.user_data = value;
  return true;
}

bool WindowRegistry::GetUserData(HWND hwnd, LONG_PTR* value) {
  MutexLock lock(mutex_);
  auto it = windows_.find(reinterpret_cast<uintptr_t>(hwnd));
  if (it == windows_.end()) return false;
  *value = it->second.user_data;
  return true;
}

void WindowRegistry::ThreadEnded(DWORD thread_id) {
  std::shared_ptr<MessageQueue> queue;
  {
    MutexLock lock(mutex_);
    for (auto it = windows_.begin(); it != windows_.end();) {
      auto next = std::next(it);
      if (it->second.thread_id == thread_id) EraseWindowLocked(it);
      it = next;
    }
    auto it = queues_.find(thread_id);
    if (it != queues_.end()) {
      queue = std::move(it->second);
      queues_.erase(it);
    }
  }
  if (queue) queue->Close();
}

}  // namespace zaz_posix
