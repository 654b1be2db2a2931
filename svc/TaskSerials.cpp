#include "svc/TaskSerials.h"

uint64_t CTaskSerials::Register(long nTaskId) {
  CMutexLock lock(m_cs);
  const uint64_t nSerial = m_nNext++;
  m_mapSerials[nTaskId] = nSerial;
  return nSerial;
}

void CTaskSerials::Forget(long nTaskId) {
  CMutexLock lock(m_cs);
  m_mapSerials.erase(nTaskId);
}

uint64_t CTaskSerials::Find(long nTaskId) const {
  CMutexLock lock(m_cs);
  const auto it = m_mapSerials.find(nTaskId);
  return it == m_mapSerials.end() ? kNone : it->second;
}
