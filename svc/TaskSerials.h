// One serial per live task, new for every task the service creates: a task
// identifier can come back (a successor at the same address, a reused
// number), a serial never does. A report remembers the serial of the task
// it was made for; when the task's serial has changed or gone by the time
// the report is handed out, the task was released and the report goes to
// no one.
//
// Thread-safe; its lock is a leaf.
#ifndef ZAZ_SVC_TASKSERIALS_H_
#define ZAZ_SVC_TASKSERIALS_H_

#include <cstdint>
#include <map>

#include "support/Mutex.h"

class CTaskSerials {
 public:
  // 0 is never a serial: it stands for "no task of ours".
  static constexpr uint64_t kNone = 0;

  // A new serial for the task that now has nTaskId.
  uint64_t Register(long nTaskId);
  void Forget(long nTaskId);
  // The serial of the live task with nTaskId, or kNone.
  uint64_t Find(long nTaskId) const;
  // Whether a report made with nSerial for nTaskId may still be handed out:
  // made for no task of ours, or its task still lives.
  bool IsCurrent(long nTaskId, uint64_t nSerial) const {
    return nSerial == kNone || Find(nTaskId) == nSerial;
  }

 private:
  mutable CMutex m_cs;
  std::map<long, uint64_t> m_mapSerials ZAZ_GUARDED_BY(m_cs);
  uint64_t m_nNext ZAZ_GUARDED_BY(m_cs) = 1;
};

#endif  // ZAZ_SVC_TASKSERIALS_H_
