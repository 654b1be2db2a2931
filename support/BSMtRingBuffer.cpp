#include "support/BSMtRingBuffer.h"

void CBSMtRingBuffer::Destroy() {
  CSingleLock lock(&m_cs, TRUE);
  CBSRingBuffer::Destroy();
}

BOOL CBSMtRingBuffer::Resize(UINT nCapacity) {
  CSingleLock lock(&m_cs, TRUE);
  return CBSRingBuffer::Resize(nCapacity);
}

UINT CBSMtRingBuffer::GetFreeSize() {
  CSingleLock lock(&m_cs, TRUE);
  return CBSRingBuffer::GetFreeSize();
}

UINT CBSMtRingBuffer::GetDataSize() {
  CSingleLock lock(&m_cs, TRUE);
  return CBSRingBuffer::GetDataSize();
}

UINT CBSMtRingBuffer::Read(void* pDest, UINT nCount, BOOL bConsume) {
  CSingleLock lock(&m_cs, TRUE);
  return CBSRingBuffer::Read(pDest, nCount, bConsume);
}

UINT CBSMtRingBuffer::Write(const void* pSrc, UINT nCount) {
  CSingleLock lock(&m_cs, TRUE);
  return CBSRingBuffer::Write(pSrc, nCount);
}

void CBSMtRingBuffer::Skip(UINT nCount) {
  CSingleLock lock(&m_cs, TRUE);
  CBSRingBuffer::Skip(nCount);
}
