/*
 * Maps each identifier to its latest serial, drawn from a rising counter under one mutex.
 */
#include "svc/TaskSerials.h"

uint64_t CTaskSerials::Register(long nTaskId) {
  std::lock_guard<std::mutex> lock(m_mx);
  const uint64_t nSerial = m_nNext++;
  // Replaces any entry left under this identifier, so reports carrying the older serial stop
  // matching.
  m_mapSerials[nTaskId] = nSerial;
  return nSerial;
}

void CTaskSerials::Forget(long nTaskId) {
  std::lock_guard<std::mutex> lock(m_mx);
  m_mapSerials.erase(nTaskId);
}

uint64_t CTaskSerials::Find(long nTaskId) const {
  std::lock_guard<std::mutex> lock(m_mx);
  const auto it = m_mapSerials.find(nTaskId);
  return it == m_mapSerials.end() ? kNone : it->second;
}
