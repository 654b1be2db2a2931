#include "HandleTable.h"

#include <utility>

namespace zaz_posix {

HandleTable& HandleTable::Instance() {
  // Never destroyed: threads may still close handles during exit.
  static HandleTable* table = new HandleTable;
  return *table;
}

HANDLE HandleTable::Insert(std::shared_ptr<KernelObject> object) {
  MutexLock lock(mutex_);
  // Multiples of four as on Windows, far from the pseudo handles (-1, -2).
  next_ += 4;
  objects_.emplace(next_, std::move(object));
  return reinterpret_cast<HANDLE>(next_);
}

std::shared_ptr<KernelObject> HandleTable::Find(HANDLE handle) const {
  MutexLock lock(mutex_);
  auto it = objects_.find(reinterpret_cast<uintptr_t>(handle));
  return it == objects_.end() ? nullptr : it->second;
}

std::shared_ptr<KernelObject> HandleTable::Remove(HANDLE handle) {
  MutexLock lock(mutex_);
  auto it = objects_.find(reinterpret_cast<uintptr_t>(handle));
  if (it == objects_.end()) return nullptr;
  std::shared_ptr<KernelObject> object = std::move(it->second);
  objects_.erase(it);
  return object;
}

}  // namespace zaz_posix
