#include "support/BSMtRingBuffer.h"

void CBSMtRingBuffer::Destroy() {
  CMutexLock lock(m_cs);
  CBSRingBuffer::Destroy();
}

BOOL CBSMtRingBuffer::Resize(UINT nCapacity) {
  CMutexLock lock(m_cs);
  return CBSRingBuffer::Resize(nCapacity);
}

UINT CBSMtRingBuffer::GetFreeSize() {
  CMutexLock lock(m_cs);
  return CBSRingBuffer::GetFreeSize();
}

UINT CBSMtRingBuffer::GetDataSize() {
  CMutexLock lock(m_cs);
  return CBSRingBuffer::GetDataSize();
}

UINT CBSMtRingBuffer::Read(void* pDest, UINT nCount, BOOL bConsume) {
  CMutexLock lock(m_cs);
  return CBSRingBuffer::Read(pDest, nCount, bConsume);
}

UINT CBSMtRingBuffer::Write(const void* pSrc, UINT nCount) {
  CMutexLock lock(m_cs);
  return CBSRingBuffer::Write(pSrc, nCount);
}

void CBSMtRingBuffer::Skip(UINT nCount) {
  CMutexLock lock(m_cs);
  CBSRingBuffer::Skip(nCount);
}
