// Task identifiers where a task's address does not fit in 32 bits: a
// counter plus the set of identifiers in use. Identifiers are positive,
// unique among live tasks, and never 0.
//
// Not thread-safe: the service calls it under its task list lock.
#ifndef ZAZ_SVC_TASKIDREGISTRY_H_
#define ZAZ_SVC_TASKIDREGISTRY_H_

#include <cstddef>
#include <cstdint>
#include <set>

class CTaskIdRegistry {
 public:
  // nFirst: the first identifier to try (tests start near the top).
  explicit CTaskIdRegistry(int32_t nFirst = 1);

  // The next identifier not in use, counting up and wrapping from INT32_MAX
  // to 1. Returns 0 only when every positive 32-bit value is in use.
  int32_t Acquire();
  // Where the counter goes on from (the counter comes round to live
  // identifiers only after 2^31 tasks; tests put it there at once).
  void SetNext(int32_t nNext) { m_nNext = nNext > 0 ? nNext : 1; }
  // Frees an identifier for reuse; unknown values are ignored.
  void Release(int32_t nId);
  bool IsLive(int32_t nId) const { return m_setLive.count(nId) != 0; }
  size_t GetLiveCount() const { return m_setLive.size(); }

 private:
  int32_t m_nNext;
  std::set<int32_t> m_setLive;
};

#endif  // ZAZ_SVC_TASKIDREGISTRY_H_
