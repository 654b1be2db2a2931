// CBSRingBuffer: a circular byte queue of fixed capacity.
//
// One byte of the array always stays free, so a buffer of capacity n holds at
// most n - 1 unread bytes. No lock: calls on one object must not overlap
// (CBSMtRingBuffer is the locked variant).
//
// The overwrite flag given to Create decides what a Write larger than the
// free space does: clear, the write is cut short to the free space; set, it
// is refused whole (returns 0), so unread bytes are never overwritten and a
// record is never half-written.
#ifndef ZAZ_SUPPORT_BSRINGBUFFER_H_
#define ZAZ_SUPPORT_BSRINGBUFFER_H_

#include <windows.h>

class CBSRingBuffer {
 public:
  CBSRingBuffer();
  virtual ~CBSRingBuffer();

  CBSRingBuffer(const CBSRingBuffer&) = delete;
  CBSRingBuffer& operator=(const CBSRingBuffer&) = delete;

  // Allocates an array of nCapacity bytes and empties the buffer; an
  // earlier array is freed. FALSE (and no change) when nCapacity is 0 or the
  // allocation fails.
  BOOL Create(UINT nCapacity, BOOL bOverwrite);
  // Frees the array; the buffer then holds nothing and takes nothing.
  void Destroy();
  // Moves the unread bytes, oldest first, to the start of a new array of
  // nCapacity bytes (gives an empty array when there was none). FALSE and no
  // change when nCapacity would not hold the unread bytes (nCapacity <= data
  // size) or the allocation fails. TRUE at once for the current capacity.
  BOOL Resize(UINT nCapacity);

  UINT GetCapacity() const { return m_nCapacity; }
  UINT GetFreeSize() const;
  UINT GetDataSize() const;

  // Copies up to nCount of the oldest unread bytes to pDest; consumes them
  // only with bConsume. Returns the number copied.
  UINT Read(void* pDest, UINT nCount, BOOL bConsume);
  // The oldest unread bytes where they lie in the array, and in *pnCount how
  // many follow there without wrapping. Skip leaves them in place; the next
  // Write, Create, Resize or Destroy may not.
  const BYTE* Front(UINT* pnCount) const;
  // Appends bytes; see the overwrite flag above. Returns the number taken.
  UINT Write(const void* pSrc, UINT nCount);
  // Drops up to nCount unread bytes. On an empty buffer both positions go
  // back to the front of the array.
  void Skip(UINT nCount);

 private:
  BYTE* m_pBuffer;
  UINT m_nCapacity;
  UINT m_nReadPos;   // oldest unread byte
  UINT m_nWritePos;  // where the next byte goes; equal positions mean empty
  BOOL m_bOverwrite;
};

#endif  // ZAZ_SUPPORT_BSRINGBUFFER_H_
