// CBSMtRingBuffer: CBSRingBuffer with every operation under its own lock.
//
// Each call runs as a whole against every other call on the object; a
// sequence of calls does not, so a caller that needs several calls to act as
// one (a record header and its body) holds a lock of its own around them.
// Create (inherited, unlocked) must run before other threads can reach the
// object.
#ifndef ZAZ_SUPPORT_BSMTRINGBUFFER_H_
#define ZAZ_SUPPORT_BSMTRINGBUFFER_H_

#include <windows.h>

#include "afx.h"
#include "support/BSRingBuffer.h"
#include "support/Mutex.h"

class CBSMtRingBuffer : public CBSRingBuffer {
 public:
  CBSMtRingBuffer() = default;
  ~CBSMtRingBuffer() override = default;

  void Destroy();
  BOOL Resize(UINT nCapacity);
  UINT GetFreeSize();
  UINT GetDataSize();
  UINT Read(void* pDest, UINT nCount, BOOL bConsume);
  UINT Write(const void* pSrc, UINT nCount);
  void Skip(UINT nCount);

 private:
  // Guards the ring's state, which is the base class's: the analysis cannot
  // mark inherited fields, so the rule is that the base's members are
  // reached only through these overrides, each under m_cs.
  CMutex m_cs;
};

#endif  // ZAZ_SUPPORT_BSMTRINGBUFFER_H_
