/*
 * A cursor steps through the positive range past identifiers still in the live set, so a released
 * one returns only when the cursor reaches it again.
 */
#include "svc/TaskIdRegistry.h"

#include <limits>

CTaskIdRegistry::CTaskIdRegistry(int32_t nFirst) : m_nNext(nFirst > 0 ? nFirst : 1) {}

int32_t CTaskIdRegistry::Acquire() {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  // With every identifier live, the loop below would never end.
  if (m_setLive.size() >= static_cast<size_t>(kMax)) return 0;
  // Bounded: at most as many steps as there are live identifiers.
  while (m_setLive.count(m_nNext) != 0) m_nNext = m_nNext == kMax ? 1 : m_nNext + 1;
  const int32_t nId = m_nNext;
  m_nNext = m_nNext == kMax ? 1 : m_nNext + 1;
  m_setLive.insert(nId);
  return nId;
}

void CTaskIdRegistry::Release(int32_t nId) { m_setLive.erase(nId); }
