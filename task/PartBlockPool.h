// PartBlockPool: the blocks of large parts, kept once their records are
// deleted so that the next answer's parts reuse memory already mapped in.
// A large answer otherwise takes every one of its pages fresh from the
// system: the heap gives the freed parts back when the task goes, and each
// page of the next answer costs a fault as it is first written.
//
// Blocks are kept by size, rounded up to whole KiB so that the parts of
// one frame size share a size, and up to a bound on the bytes kept; at the
// bound a block given back pushes out those of other sizes.
#ifndef ZAZ_TASK_PARTBLOCKPOOL_H_
#define ZAZ_TASK_PARTBLOCKPOOL_H_

#include <cstddef>
#include <map>

#include "support/Mutex.h"

namespace DORevEdo {

class PartBlockPool {
 public:
  // Blocks smaller than this come from the heap and go back to it: the
  // heap keeps them well, and small answers are never held up here.
  static constexpr size_t kSmallest = 16 * 1024;
  // The most bytes kept: the parts of one large answer.
  static constexpr size_t kMostKept = 32 * 1024 * 1024;

  // The one pool of the process, never destroyed (parts outlive statics).
  static PartBlockPool& Get();

  explicit PartBlockPool(size_t nMostKept = kMostKept) : m_nMostKept(nMostKept) {}
  ~PartBlockPool();
  PartBlockPool(const PartBlockPool&) = delete;
  PartBlockPool& operator=(const PartBlockPool&) = delete;

  // The size of the block that holds nBytes: nBytes below kSmallest,
  // else nBytes rounded up to whole KiB; 0 when that would wrap.
  static size_t BlockSize(size_t nBytes);

  // A block of BlockSize(nBytes) bytes, kept or new; null when the memory
  // cannot be had.
  void* Take(size_t nBytes);
  // Gives back a block of nBlock bytes (a BlockSize) from Take: kept while
  // there is room, or room made by freeing kept blocks of other sizes;
  // else freed.
  void Give(void* pBlock, size_t nBlock) noexcept;

  size_t BytesKept() const;

 private:
  // A kept block's first bytes link it to the next of its size.
  struct FreeBlock {
    FreeBlock* pNext;
  };

  const size_t m_nMostKept;
  mutable CMutex m_cs;
  std::map<size_t, FreeBlock*> m_free ZAZ_GUARDED_BY(m_cs);
  size_t m_nKept ZAZ_GUARDED_BY(m_cs) = 0;
};

}  // namespace DORevEdo

#endif  // ZAZ_TASK_PARTBLOCKPOOL_H_
