#include "task/AnswerAssembly.h"

#include <algorithm>
#include <atomic>
#include <bitset>

namespace DORevEdo {

namespace {

std::atomic<size_t> g_nMaxBytes{CAnswerAssembly::kDefaultMaxBytes};
std::atomic<long> g_nMaxParts{CAnswerAssembly::kDefaultMaxParts};

}  // namespace

void CAnswerAssembly::SetLimits(size_t nMaxBytes, long nMaxParts) {
  g_nMaxBytes = nMaxBytes;
  g_nMaxParts = nMaxParts;
}

bool CAnswerAssembly::PartSet::Holds(int nSeqNo) const {
  if (nSeqNo >= 0 && nSeqNo < kDenseSeqNoBound) {
    const size_t nWord = static_cast<size_t>(nSeqNo) / 64;
    return nWord < m_vecBits.size() && ((m_vecBits[nWord] >> (nSeqNo % 64)) & 1) != 0;
  }
  return m_setAbove.count(nSeqNo) != 0;
}

void CAnswerAssembly::PartSet::Insert(int nSeqNo) {
  if (nSeqNo >= 0 && nSeqNo < kDenseSeqNoBound) {
    const size_t nWord = static_cast<size_t>(nSeqNo) / 64;
    if (nWord >= m_vecBits.size()) m_vecBits.resize(nWord + 1);
    const uint64_t nBit = uint64_t{1} << (nSeqNo % 64);
    if ((m_vecBits[nWord] & nBit) != 0) return;
    m_vecBits[nWord] |= nBit;
  } else if (!m_setAbove.insert(nSeqNo).second) {
    return;
  }
  if (m_nSize == 0 || nSeqNo > m_nHighest) m_nHighest = nSeqNo;
  ++m_nSize;
}

void CAnswerAssembly::PartSet::Clear() {
  // The words stay: the next run's parts take the same ones.
  std::fill(m_vecBits.begin(), m_vecBits.end(), 0);
  m_setAbove.clear();
  m_nSize = 0;
  m_nHighest = 0;
}

size_t CAnswerAssembly::PartSet::CountUpTo(long nLast) const {
  if (nLast < 1) return 0;
  const long nDenseLast = nLast < kDenseSeqNoBound - 1 ? nLast : kDenseSeqNoBound - 1;
  const size_t nWords = static_cast<size_t>(nDenseLast) / 64;
  size_t nCount = 0;
  for (size_t i = 0; i < nWords && i < m_vecBits.size(); ++i) {
    nCount += std::bitset<64>(m_vecBits[i]).count();
  }
  if (nWords < m_vecBits.size()) {
    // Bits 0 to nDenseLast % 64 of the last word.
    const unsigned nBits = static_cast<unsigned>(nDenseLast % 64) + 1;
    const uint64_t nMask = nBits == 64 ? ~uint64_t{0} : (uint64_t{1} << nBits) - 1;
    nCount += std::bitset<64>(m_vecBits[nWords] & nMask).count();
  }
  for (const int nSeqNo : m_setAbove) {
    if (nSeqNo > nLast) break;
    ++nCount;
  }
  return nCount;
}

void CAnswerAssembly::Begin() {
  m_parts.Clear();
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
  if (m_nTotalNo > nMaxParts || (bNewPart && m_parts.Size() >= static_cast<size_t>(nMaxParts))) {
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
  m_parts.Insert(nSeqNo);
}

bool CAnswerAssembly::IsWhole() const {
  // The numbers are unique and at least 1: parts 1 to the count are there
  // when as many of them are at most the count. Asked after every part:
  // fewer parts, or none above the count, answer without a walk over all
  // of them.
  const size_t nTotal = static_cast<size_t>(m_nTotalNo);
  if (m_nTotalNo < 1 || m_parts.Size() < nTotal) return false;
  if (m_parts.Highest() <= m_nTotalNo) return m_parts.Size() == nTotal;
  return m_parts.CountUpTo(m_nTotalNo) == nTotal;
}

}  // namespace DORevEdo
