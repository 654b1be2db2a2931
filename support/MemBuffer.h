// CMemBuffer: a growable byte buffer written front to back.
//
// Writes append at m_nPos; the storage grows in whole steps of m_nGrowBy
// bytes (1024 when given 0) and always keeps one byte behind the data, so
// the owner may put a terminating zero at m_pData[m_nPos]. No write places
// that zero itself. The owner reads m_pData and m_nPos directly.
//
// The four memory primitives are virtual so that a derived class can take
// the storage from elsewhere.
#ifndef ZAZ_SUPPORT_MEMBUFFER_H_
#define ZAZ_SUPPORT_MEMBUFFER_H_

#include <windows.h>

class CMemBuffer {
 public:
  // nInitialSize 0 gives a buffer without storage, on which every write does
  // nothing; so does a failed first allocation.
  CMemBuffer(UINT nInitialSize, UINT nGrowBy);

  CMemBuffer(const CMemBuffer&) = delete;
  CMemBuffer& operator=(const CMemBuffer&) = delete;

  // Slot order is fixed: Empty, destructor, Alloc, Realloc, Copy, Free, Grow.
  // Forgets the data; the storage and its capacity stay.
  virtual void Empty();
  virtual ~CMemBuffer();
  virtual void* Alloc(UINT nSize);
  virtual void* Realloc(void* pBlock, UINT nSize);
  virtual void Copy(void* pDest, const void* pSrc, UINT nCount);
  virtual void Free(void* pBlock);
  // Makes the capacity at least nSize: the old capacity plus whole steps.
  // Throws the platform's out-of-memory exception, leaving the buffer as it
  // was, when the block cannot be had.
  virtual void Grow(UINT nSize);

  void PutByte(BYTE b);
  // Appends nCount bytes; a negative nCount means pSrc is a zero-terminated
  // string, appended without its zero.
  void Write(const void* pSrc, int nCount);

  BYTE* m_pData;
  UINT m_nLength;  // highest write position reached: the bytes kept on growth
  UINT m_nCapacity;
  UINT m_nGrowBy;
  UINT m_nPos;  // where the next byte goes
};

#endif  // ZAZ_SUPPORT_MEMBUFFER_H_
