// The process-wide table of open HANDLEs.
//
// A handle holds one reference to its object; an object that is in use
// (a wait in progress, a running thread) outlives CloseHandle. Handle values
// are never reused, so a closed handle can only fail, never name another
// object.
#ifndef ZAZ_POSIX_HANDLETABLE_H_
#define ZAZ_POSIX_HANDLETABLE_H_

#include <windows.h>

#include <memory>
#include <unordered_map>

#include "AnnotatedMutex.h"
#include "KernelObject.h"

namespace zaz_posix {

class HandleTable {
 public:
  static HandleTable& Instance();

  HANDLE Insert(std::shared_ptr<KernelObject> object);
  // Null for a handle that is not open.
  std::shared_ptr<KernelObject> Find(HANDLE handle) const;
  template <class T>
  std::shared_ptr<T> FindAs(HANDLE handle) const {
    return std::dynamic_pointer_cast<T>(Find(handle));
  }
  // Hands the reference back so that the object dies outside the table lock.
  std::shared_ptr<KernelObject> Remove(HANDLE handle);

 private:
  HandleTable() = default;

  mutable Mutex mutex_;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects_ ZAZ_GUARDED_BY(mutex_);
  uintptr_t next_ ZAZ_GUARDED_BY(mutex_) = 0x100;
};

}  // namespace zaz_posix

#endif  // ZAZ_POSIX_HANDLETABLE_H_
