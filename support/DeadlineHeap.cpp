#include "support/DeadlineHeap.h"

bool CDeadlineHeap::Before(const Entry& a, const Entry& b) {
  return a.nDeadline != b.nDeadline ? a.nDeadline < b.nDeadline : a.nOrder < b.nOrder;
}

void CDeadlineHeap::Place(size_t nAt, const Entry& entry) {
  m_entries[nAt] = entry;
  m_positions[entry.pKey] = nAt;
}

void CDeadlineHeap::SiftUp(size_t nAt) {
  const Entry entry = m_entries[nAt];
  while (nAt > 0) {
    const size_t nParent = (nAt - 1) / 2;
    if (!Before(entry, m_entries[nParent])) break;
    Place(nAt, m_entries[nParent]);
    nAt = nParent;
  }
  Place(nAt, entry);
}

void CDeadlineHeap::SiftDown(size_t nAt) {
  const Entry entry = m_entries[nAt];
  const size_t nSize = m_entries.size();
  for (;;) {
    size_t nChild = 2 * nAt + 1;
    if (nChild >= nSize) break;
    if (nChild + 1 < nSize && Before(m_entries[nChild + 1], m_entries[nChild])) ++nChild;
    if (!Before(m_entries[nChild], entry)) break;
    Place(nAt, m_entries[nChild]);
    nAt = nChild;
  }
  Place(nAt, entry);
}

void CDeadlineHeap::RemoveAt(size_t nAt) {
  m_positions.erase(m_entries[nAt].pKey);
  const Entry last = m_entries.back();
  m_entries.pop_back();
  if (nAt == m_entries.size()) return;
  // The last entry fills the gap and moves whichever way it belongs.
  Place(nAt, last);
  SiftUp(nAt);
  SiftDown(m_positions[last.pKey]);
}

void CDeadlineHeap::Set(void* pKey, ULONGLONG nDeadline) {
  const Entry entry{nDeadline, m_nNextOrder++, pKey};
  const auto it = m_positions.find(pKey);
  if (it == m_positions.end()) {
    m_entries.push_back(entry);
    SiftUp(m_entries.size() - 1);
    return;
  }
  const size_t nAt = it->second;
  Place(nAt, entry);
  SiftUp(nAt);
  SiftDown(m_positions[pKey]);
}

void CDeadlineHeap::Remove(void* pKey) {
  const auto it = m_positions.find(pKey);
  if (it != m_positions.end()) RemoveAt(it->second);
}

ULONGLONG CDeadlineHeap::Earliest() const {
  return m_entries.empty() ? kNone : m_entries.front().nDeadline;
}

void* CDeadlineHeap::PopDue(ULONGLONG nNow) {
  if (m_entries.empty() || m_entries.front().nDeadline > nNow) return nullptr;
  void* pKey = m_entries.front().pKey;
  RemoveAt(0);
  return pKey;
}

void CDeadlineHeap::Clear() {
  m_entries.clear();
  m_positions.clear();
}
