#include "task/AnswerAssembly.h"

#include <atomic>

namespace DORevEdo {

namespace {

std::atomic<size_t> g_nMaxBytes{CAnswerAssembly::kDefaultMaxBytes};
std::atomic<long> g_nMaxParts{CAnswerAssembly::kDefaultMaxParts};

}  // namespace

void CAnswerAssembly::SetLimits(size_t nMaxBytes, long nMaxParts) {
  g_nMaxBytes = nMaxBytes;
  g_nMaxParts = nMaxParts;
}

void CAnswerAssembly::Begin() {
  m_parts.clear();
  m_nTotalNo = 0;
  m_nBytes = 0;
}

PartRefusal CAnswerAssembly::Refusal(long nSeqNo, bool bCountSent) const {
  // A count the server sent is at least 1; a part number lies within it.
  if ((bCountSent && m_nTotalNo < 1) || nSeqNo < 1 || (m_nTotalNo > 0 && nSeqNo > m_nTotalNo)) {
    return {FailureKind::kDamaged, "out of range"};
  }
  const long nMaxParts = g_nMaxParts.load();
  const bool bNewPart = !Holds(static_cast<int>(nSeqNo));
  if (m_nTotalNo > nMaxParts || (bNewPart && m_parts.size() >= static_cast<size_t>(nMaxParts))) {
    return {FailureKind::kTooLarge, "too many parts"};
  }
  return {};
}

size_t CAnswerAssembly::RoomFor(size_t nOwnOld) const {
  const size_t nHeld = m_nBytes - nOwnOld;
  const size_t nMax = g_nMaxBytes.load();
  return nHeld < nMax ? nMax - nHeld : 0;
}

void CAnswerAssembly::Took(int nSeqNo, size_t nOwnOld, size_t nLength) {
  m_nBytes -= nOwnOld;
  m_nBytes += nLength;
  m_parts.insert(nSeqNo);
}

bool CAnswerAssembly::IsWhole() const {
  // The numbers are unique and at least 1: parts 1 to the count are there
  // when as many of them are at most the count. Asked after every part:
  // fewer parts, or none above the count, answer without a walk over all
  // of them.
  const size_t nTotal = static_cast<size_t>(m_nTotalNo);
  if (m_nTotalNo < 1 || m_parts.size() < nTotal) return false;
  if (*m_parts.rbegin() <= m_nTotalNo) return m_parts.size() == nTotal;
  long nWithin = 0;
  for (auto it = m_parts.begin(); it != m_parts.end() && *it <= m_nTotalNo; ++it) ++nWithin;
  return nWithin == m_nTotalNo;
}

}  // namespace DORevEdo
