#include "task/PartBlockPool.h"

#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define ZAZ_POOL_POISONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZAZ_POOL_POISONS 1
#endif
#endif

#ifdef ZAZ_POOL_POISONS
#include <sanitizer/asan_interface.h>
// A kept block is out of bounds but for its link: a part read after its
// delete is still caught.
#define ZAZ_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define ZAZ_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define ZAZ_POOL_POISON(p, n) ((void)(p), (void)(n))
#define ZAZ_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace DORevEdo {
namespace {

// Sizes are rounded up to this: parts a few bytes apart share a size, and
// a 16 KiB part wastes at most a sixteenth of its block.
constexpr size_t kGranule = 1024;

}  // namespace

PartBlockPool& PartBlockPool::Get() {
  static PartBlockPool* pPool = new PartBlockPool();
  return *pPool;
}

PartBlockPool::~PartBlockPool() {
  CMutexLock lock(m_cs);
  for (auto& entry : m_free) {
    for (FreeBlock* p = entry.second; p != nullptr;) {
      ZAZ_POOL_UNPOISON(p, entry.first);
      FreeBlock* pNext = p->pNext;
      ::operator delete(p);
      p = pNext;
    }
  }
}

size_t PartBlockPool::BlockSize(size_t nBytes) {
  if (nBytes < kSmallest) return nBytes;
  if (nBytes > SIZE_MAX - (kGranule - 1)) return 0;
  return (nBytes + kGranule - 1) / kGranule * kGranule;
}

void* PartBlockPool::Take(size_t nBytes) {
  const size_t nBlock = BlockSize(nBytes);
  if (nBlock == 0) return nullptr;
  if (nBlock >= kSmallest) {
    CMutexLock lock(m_cs);
    auto it = m_free.find(nBlock);
    if (it != m_free.end()) {
      FreeBlock* p = it->second;
      ZAZ_POOL_UNPOISON(p, nBlock);
      it->second = p->pNext;
      if (it->second == nullptr) m_free.erase(it);
      m_nKept -= nBlock;
      return p;
    }
  }
  return ::operator new(nBlock, std::nothrow);
}

void PartBlockPool::Give(void* pBlock, size_t nBlock) noexcept {
  if (pBlock == nullptr) return;
  if (nBlock >= kSmallest && nBlock <= m_nMostKept) {
    CMutexLock lock(m_cs);
    // Blocks of other sizes make room: the answers that come next are
    // more like the one that ends now than like those before it.
    for (auto it = m_free.begin(); m_nKept + nBlock > m_nMostKept && it != m_free.end();) {
      if (it->first == nBlock) {
        ++it;
        continue;
      }
      FreeBlock* p = it->second;
      ZAZ_POOL_UNPOISON(p, it->first);
      it->second = p->pNext;
      m_nKept -= it->first;
      ::operator delete(p);
      if (it->second == nullptr) it = m_free.erase(it);
    }
    if (m_nKept + nBlock <= m_nMostKept) {
      try {
        FreeBlock*& pHead = m_free[nBlock];
        FreeBlock* p = new (pBlock) FreeBlock{pHead};
        pHead = p;
        m_nKept += nBlock;
        ZAZ_POOL_POISON(reinterpret_cast<char*>(p) + sizeof(FreeBlock), nBlock - sizeof(FreeBlock));
        return;
      } catch (const std::bad_alloc&) {
        // No room for the size's entry: the block is freed instead.
      }
    }
  }
  ::operator delete(pBlock);
}

size_t PartBlockPool::BytesKept() const {
  CMutexLock lock(m_cs);
  return m_nKept;
}

}  // namespace DORevEdo
