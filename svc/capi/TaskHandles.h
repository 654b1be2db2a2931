// The tasks handed out through the C interface. A handle is an opaque
// serial, not the task's address: a released task's memory may hold the
// next task, and its stale handle must then still be refused. Serials are
// never handed out twice in a process (zaz_fini does not restart them), and
// they are odd, so that they never equal a task's (aligned) address, which
// some calls take from C++ hosts as well.
#ifndef ZAZ_SVC_CAPI_TASKHANDLES_H_
#define ZAZ_SVC_CAPI_TASKHANDLES_H_

#include <cstdint>
#include <unordered_map>

#include "ZAZadIve.h"
#include "ZAZadIve_c.h"
#include "support/Mutex.h"

class TaskHandles {
 public:
  // nFirst: the first serial to hand out, made odd (tests start near the
  // top).
  explicit TaskHandles(uintptr_t nFirst = 1) : m_nNext(nFirst | 1U) {}

  // A fresh handle for pTask, or null once every serial has been handed
  // out. Throws std::bad_alloc when it cannot be kept.
  zaz_task* Add(DORevEdo::ICmdTask* pTask);
  // The task behind a live handle, else null.
  DORevEdo::ICmdTask* Find(zaz_task* pHandle);
  // The task taken out of the live ones, else null.
  DORevEdo::ICmdTask* Take(zaz_task* pHandle);
  // Forgets every live handle; the serials go on where they were.
  void Clear();

 private:
  CMutex m_cs;
  std::unordered_map<uintptr_t, DORevEdo::ICmdTask*> m_mapLive ZAZ_GUARDED_BY(m_cs);
  // The next serial; 0 once the last odd value has been handed out.
  uintptr_t m_nNext ZAZ_GUARDED_BY(m_cs);
};

TaskHandles& GetTaskHandles();

#endif  // ZAZ_SVC_CAPI_TASKHANDLES_H_
