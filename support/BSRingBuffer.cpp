/*
 * Two positions move round one heap array: the unread bytes run from m_nReadPos up to, but not
 * including, m_nWritePos, wrapping at m_nCapacity. Both positions stay below the capacity while an
 * array exists, and the size formulas and the split copies rely on that. Write moves the write
 * position and leaves the read position alone; Read and Skip do the reverse, except that Skip
 * rewinds both on an empty buffer. A null m_pBuffer marks the state without an array, in which
 * nothing can be stored or read.
 */
#include "support/BSRingBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

CBSRingBuffer::CBSRingBuffer()
    : m_pBuffer(nullptr), m_nCapacity(0), m_nReadPos(0), m_nWritePos(0), m_bOverwrite(FALSE) {}

CBSRingBuffer::~CBSRingBuffer() { delete[] m_pBuffer; }

BOOL CBSRingBuffer::Create(UINT nCapacity, BOOL bOverwrite) {
  // A zero-sized array could hold nothing and would break the size formulas.
  if (nCapacity == 0) return FALSE;
  // Not zeroed: only bytes once written are ever read, and pages that no
  // write reaches never become resident.
  BYTE* pNew = new (std::nothrow) BYTE[nCapacity];
  if (pNew == nullptr) return FALSE;
  // Freed only once the new array exists, so a failed allocation leaves the old bytes and
  // positions usable.
  delete[] m_pBuffer;
  m_pBuffer = pNew;
  m_nCapacity = nCapacity;
  m_nReadPos = 0;
  m_nWritePos = 0;
  m_bOverwrite = bOverwrite;
  return TRUE;
}

void CBSRingBuffer::Destroy() {
  delete[] m_pBuffer;
  m_pBuffer = nullptr;
  m_nCapacity = 0;
  m_nReadPos = 0;
  m_nWritePos = 0;
}

UINT CBSRingBuffer::GetDataSize() const {
  if (m_pBuffer == nullptr) return 0;
  if (m_nWritePos >= m_nReadPos) return m_nWritePos - m_nReadPos;
  // The data wraps: with capacity 8, read position 6 and write position 2, 2 + 8 - 6 gives 4
  // unread bytes, at 6, 7, 0 and 1.
  return m_nWritePos + m_nCapacity - m_nReadPos;
}

UINT CBSRingBuffer::GetFreeSize() const {
  if (m_pBuffer == nullptr) return 0;
  // Without the 1, a completely filled array would bring the positions together and count as
  // empty.
  return m_nCapacity - GetDataSize() - 1;
}

UINT CBSRingBuffer::Read(void* pDest, UINT nCount, BOOL bConsume) {
  if (m_pBuffer == nullptr) return 0;
  const UINT m = std::min(nCount, GetDataSize());
  if (m == 0) return 0;
  BYTE* pOut = static_cast<BYTE*>(pDest);
  // The copy splits at the end of the array: capacity 8, read position 6 and m = 4 give 2 bytes
  // from index 6, then 2 from index 0.
  const UINT first = std::min(m, m_nCapacity - m_nReadPos);
  std::memcpy(pOut, m_pBuffer + m_nReadPos, first);
  const UINT rest = m - first;
  if (rest > 0) std::memcpy(pOut + first, m_pBuffer, rest);
  if (bConsume) {
    if (rest > 0) {
      m_nReadPos = rest;
    } else {
      m_nReadPos += first;
      // A position equal to the capacity is folded to 0 so that it stays a valid index.
      if (m_nReadPos == m_nCapacity) m_nReadPos = 0;
    }
  }
  return m;
}

const BYTE* CBSRingBuffer::Front(UINT* pnCount) const {
  const UINT nData = GetDataSize();
  *pnCount = nData == 0 ? 0 : std::min(nData, m_nCapacity - m_nReadPos);
  return nData == 0 ? nullptr : m_pBuffer + m_nReadPos;
}

UINT CBSRingBuffer::Write(const void* pSrc, UINT nCount) {
  if (m_pBuffer == nullptr) return 0;
  const UINT nFree = GetFreeSize();
  UINT m = nCount;
  if (m > nFree) {
    if (m_bOverwrite) return 0;  // never overwrite unread bytes: refuse the whole write
    m = nFree;
  }
  if (m == 0) return 0;
  const BYTE* pIn = static_cast<const BYTE*>(pSrc);
  const UINT first = std::min(m, m_nCapacity - m_nWritePos);
  std::memcpy(m_pBuffer + m_nWritePos, pIn, first);
  m_nWritePos += first;
  if (m_nWritePos == m_nCapacity) m_nWritePos = 0;
  const UINT rest = m - first;
  if (rest > 0) {
    std::memcpy(m_pBuffer, pIn + first, rest);
    m_nWritePos = rest;
  }
  return m;
}

void CBSRingBuffer::Skip(UINT nCount) {
  if (m_pBuffer == nullptr) return;
  const UINT nData = GetDataSize();
  // Rewinding, even for nCount 0, lets the next Write lie in one piece that Front can return
  // whole.
  if (nData == 0) {
    m_nReadPos = 0;
    m_nWritePos = 0;
    return;
  }
  const UINT m = std::min(nCount, nData);
  if (m == 0) return;
  const UINT first = std::min(m, m_nCapacity - m_nReadPos);
  const UINT rest = m - first;
  if (rest > 0) {
    m_nReadPos = rest;
  } else {
    m_nReadPos += first;
    if (m_nReadPos == m_nCapacity) m_nReadPos = 0;
  }
}

BOOL CBSRingBuffer::Resize(UINT nCapacity) {
  if (nCapacity == m_nCapacity) return TRUE;
  const UINT nData = GetDataSize();
  // Equality is refused too because of the spare byte: 5 unread bytes need a capacity of at least
  // 6.
  if (nCapacity <= nData) return FALSE;  // would drop unread bytes (or hold nothing)
  BYTE* pNew = new (std::nothrow) BYTE[nCapacity];
  if (pNew == nullptr) return FALSE;
  // Read unwraps the data into the new array. It needs the old array, capacity and read position,
  // so it must run before they are replaced.
  const UINT m = Read(pNew, nData, FALSE);
  delete[] m_pBuffer;
  m_pBuffer = pNew;
  m_nCapacity = nCapacity;
  m_nReadPos = 0;
  m_nWritePos = m;
  return TRUE;
}
