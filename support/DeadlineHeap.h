// CDeadlineHeap: keys with one deadline each, the earliest at hand.
//
// Setting, moving, removing and taking out the earliest cost O(log n), so
// that a key that comes due costs the same however many others wait.
// Equal deadlines come out in the order they were set. Not locked: its
// owner guards it.
#ifndef ZAZ_SUPPORT_DEADLINEHEAP_H_
#define ZAZ_SUPPORT_DEADLINEHEAP_H_

#include <windows.h>

#include <unordered_map>
#include <vector>

class CDeadlineHeap {
 public:
  static constexpr ULONGLONG kNone = ~0ULL;

  // Gives the key this deadline, in place of the one it had.
  void Set(void* pKey, ULONGLONG nDeadline);
  // Harmless for a key without a deadline.
  void Remove(void* pKey);
  // The earliest deadline; kNone when there is none.
  ULONGLONG Earliest() const;
  // The key of the earliest deadline, taken out, when that deadline is at
  // or before nNow; null otherwise.
  void* PopDue(ULONGLONG nNow);
  size_t Size() const { return m_entries.size(); }
  void Clear();

 private:
  struct Entry {
    ULONGLONG nDeadline;
    ULONGLONG nOrder;  // when it was set: the tie-break
    void* pKey;
  };
  static bool Before(const Entry& a, const Entry& b);
  void Place(size_t nAt, const Entry& entry);
  void SiftUp(size_t nAt);
  void SiftDown(size_t nAt);
  void RemoveAt(size_t nAt);

  std::vector<Entry> m_entries;  // a binary heap, earliest first
  std::unordered_map<void*, size_t> m_positions;
  ULONGLONG m_nNextOrder = 0;
};

#endif  // ZAZ_SUPPORT_DEADLINEHEAP_H_
