#include "svc/capi/TaskHandles.h"

namespace {

// A handle is the task's address, never followed before it is found here.
zaz_task* HandleOf(DORevEdo::ICmdTask* pTask) { return reinterpret_cast<zaz_task*>(pTask); }
DORevEdo::ICmdTask* TaskOf(zaz_task* pHandle) {
  return reinterpret_cast<DORevEdo::ICmdTask*>(pHandle);
}

}  // namespace

zaz_task* TaskHandles::Add(DORevEdo::ICmdTask* pTask) {
  CMutexLock lock(m_cs);
  m_setLive.insert(HandleOf(pTask));
  return HandleOf(pTask);
}

DORevEdo::ICmdTask* TaskHandles::Find(zaz_task* pHandle) {
  CMutexLock lock(m_cs);
  return m_setLive.count(pHandle) != 0 ? TaskOf(pHandle) : nullptr;
}

DORevEdo::ICmdTask* TaskHandles::Take(zaz_task* pHandle) {
  CMutexLock lock(m_cs);
  return m_setLive.erase(pHandle) != 0 ? TaskOf(pHandle) : nullptr;
}

void TaskHandles::Clear() {
  CMutexLock lock(m_cs);
  m_setLive.clear();
}

TaskHandles& GetTaskHandles() {
  static TaskHandles s_handles;
  return s_handles;
}
