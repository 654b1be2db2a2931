// The tasks handed out through the C interface. A handle is looked up
// before use, so that one released or left from before zaz_fini is refused
// instead of followed.
#ifndef ZAZ_SVC_CAPI_TASKHANDLES_H_
#define ZAZ_SVC_CAPI_TASKHANDLES_H_

#include <set>

#include "ZAZadIve.h"
#include "ZAZadIve_c.h"
#include "support/Mutex.h"

class TaskHandles {
 public:
  // Throws std::bad_alloc when it cannot be kept.
  zaz_task* Add(DORevEdo::ICmdTask* pTask);
  // The task behind a live handle, else null.
  DORevEdo::ICmdTask* Find(zaz_task* pHandle);
  // The task taken out of the live ones, else null.
  DORevEdo::ICmdTask* Take(zaz_task* pHandle);
  void Clear();

 private:
  CMutex m_cs;
  std::set<zaz_task*> m_setLive ZAZ_GUARDED_BY(m_cs);
};

TaskHandles& GetTaskHandles();

#endif  // ZAZ_SVC_CAPI_TASKHANDLES_H_
