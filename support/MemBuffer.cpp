/*
 * PutByte and Write work out the room they need, call Grow when the capacity is too small, then
 * store at m_nPos and raise m_nLength if it was passed. Grow replaces the block, so a pointer
 * taken from m_pData is stale after any write that grows. A buffer whose m_pData is null ignores
 * writes instead of allocating.
 */
#include "support/MemBuffer.h"

#include <cstdlib>
#include <cstring>

#include "afx.h"

namespace {
const UINT kMaxUint = 0xFFFFFFFFu;
const UINT kDefaultGrowBy = 1024;
}  // namespace

CMemBuffer::CMemBuffer(UINT nInitialSize, UINT nGrowBy)
    : m_pData(nullptr), m_nLength(0), m_nCapacity(0), m_nGrowBy(nGrowBy), m_nPos(0) {
  if (nInitialSize != 0) {
    m_pData = static_cast<BYTE*>(std::malloc(nInitialSize));
    if (m_pData != nullptr) m_nCapacity = nInitialSize;
  }
}

CMemBuffer::~CMemBuffer() {
  std::free(m_pData);
  m_pData = nullptr;
}

void CMemBuffer::Empty() {
  m_nPos = 0;
  m_nLength = 0;
}

void* CMemBuffer::Alloc(UINT nSize) { return std::malloc(nSize); }

void* CMemBuffer::Realloc(void* pBlock, UINT nSize) { return std::realloc(pBlock, nSize); }

void CMemBuffer::Copy(void* pDest, const void* pSrc, UINT nCount) {
  std::memcpy(pDest, pSrc, nCount);
}

void CMemBuffer::Free(void* pBlock) { std::free(pBlock); }

void CMemBuffer::Grow(UINT nSize) {
  if (nSize <= m_nCapacity) return;
  // A step of 0 would divide by zero below.
  if (m_nGrowBy == 0) m_nGrowBy = kDefaultGrowBy;
  // Whole steps past the old capacity, computed at once; a capacity that
  // would not fit in 32 bits is as unobtainable as a failed allocation.
  const unsigned long long nGap = nSize - m_nCapacity;
  // Rounded up to whole steps: capacity 100, step 64 and nSize 300 leave a gap of 200, so 4 steps
  // and a new capacity of 356.
  const unsigned long long nSteps = (nGap + m_nGrowBy - 1) / m_nGrowBy;
  const unsigned long long nNew = m_nCapacity + nSteps * m_nGrowBy;
  if (nNew > kMaxUint) AfxThrowMemoryException();
  BYTE* pNew = static_cast<BYTE*>(Alloc(static_cast<UINT>(nNew)));
  if (pNew == nullptr) AfxThrowMemoryException();
  if (m_pData != nullptr) {
    Copy(pNew, m_pData, m_nLength);
    Free(m_pData);
  }
  m_pData = pNew;
  m_nCapacity = static_cast<UINT>(nNew);
}

void CMemBuffer::PutByte(BYTE b) {
  if (m_pData == nullptr) return;
  // One byte for b and one spare. The ull constant widens the sum to 64 bits, so it cannot wrap
  // before the limit check.
  const unsigned long long nNeed = m_nPos + 2ull;
  if (nNeed > kMaxUint) AfxThrowMemoryException();
  if (nNeed > m_nCapacity) Grow(static_cast<UINT>(nNeed));
  m_pData[m_nPos++] = b;
  if (m_nLength < m_nPos) m_nLength = m_nPos;
}

// pSrc must not point into this buffer, because Grow may free the old block before the bytes are
// copied.
void CMemBuffer::Write(const void* pSrc, int nCount) {
  if (m_pData == nullptr || nCount == 0) return;
  const unsigned long long nBytes = nCount < 0 ? std::strlen(static_cast<const char*>(pSrc))
                                               : static_cast<unsigned long long>(nCount);
  if (nBytes == 0) return;
  // Room for the bytes and the owner's terminating zero.
  const unsigned long long nNeed = m_nPos + nBytes + 1;
  if (nNeed > kMaxUint) AfxThrowMemoryException();
  if (nNeed > m_nCapacity) Grow(static_cast<UINT>(nNeed));
  Copy(m_pData + m_nPos, pSrc, static_cast<UINT>(nBytes));
  m_nPos += static_cast<UINT>(nBytes);
  if (m_nLength < m_nPos) m_nLength = m_nPos;
}
