#include "svc/capi/SinkRegistry.h"

#include <limits>
#include <utility>

int32_t SinkRegistry::Add(SinkAdapter* pSink) {
  CMutexLock lock(m_cs);
  do {
    m_nLastId = m_nLastId == std::numeric_limits<int32_t>::max() ? 1 : m_nLastId + 1;
  } while (m_mapSinks.count(m_nLastId) != 0);
  m_mapSinks[m_nLastId] = pSink;
  return m_nLastId;
}

SinkAdapter* SinkRegistry::Take(int32_t nId) {
  CMutexLock lock(m_cs);
  const auto it = m_mapSinks.find(nId);
  if (it == m_mapSinks.end()) return nullptr;
  SinkAdapter* pSink = it->second;
  m_mapSinks.erase(it);
  return pSink;
}

std::map<int32_t, SinkAdapter*> SinkRegistry::TakeAll() {
  CMutexLock lock(m_cs);
  return std::exchange(m_mapSinks, {});
}

SinkRegistry& GetSinkRegistry() {
  static SinkRegistry s_registry;
  return s_registry;
}
