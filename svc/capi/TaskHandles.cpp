#include "svc/capi/TaskHandles.h"

#include <limits>

namespace {

zaz_task* HandleOf(uintptr_t nSerial) { return reinterpret_cast<zaz_task*>(nSerial); }
uintptr_t SerialOf(zaz_task* pHandle) { return reinterpret_cast<uintptr_t>(pHandle); }

}  // namespace

zaz_task* TaskHandles::Add(DORevEdo::ICmdTask* pTask) {
  CMutexLock lock(m_cs);
  if (m_nNext == 0) return nullptr;
  const uintptr_t nSerial = m_nNext;
  m_mapLive.emplace(nSerial, pTask);
  // Past the largest odd value the counter would wrap to 1, a handle
  // already handed out: it stops there instead.
  m_nNext = nSerial == std::numeric_limits<uintptr_t>::max() ? 0 : nSerial + 2;
  return HandleOf(nSerial);
}

DORevEdo::ICmdTask* TaskHandles::Find(zaz_task* pHandle) {
  CMutexLock lock(m_cs);
  const auto it = m_mapLive.find(SerialOf(pHandle));
  return it != m_mapLive.end() ? it->second : nullptr;
}

DORevEdo::ICmdTask* TaskHandles::Take(zaz_task* pHandle) {
  CMutexLock lock(m_cs);
  const auto it = m_mapLive.find(SerialOf(pHandle));
  if (it == m_mapLive.end()) return nullptr;
  DORevEdo::ICmdTask* pTask = it->second;
  m_mapLive.erase(it);
  return pTask;
}

void TaskHandles::Clear() {
  CMutexLock lock(m_cs);
  m_mapLive.clear();
}

TaskHandles& GetTaskHandles() {
  static TaskHandles s_handles;
  return s_handles;
}
