#include "task/CacheData.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "task/PartBlockPool.h"

namespace DORevEdo {
namespace {

// Before each record, outside it, the size of the block it was carved
// from: delete gives the block back by it after the record has ended.
constexpr size_t kBlockHeader = alignof(std::max_align_t);
static_assert(kBlockHeader >= sizeof(size_t) && kBlockHeader % alignof(CacheData) == 0,
              "the header keeps the record aligned");

}  // namespace

CacheData* CacheData::Allocate(UINT n) {
  const size_t nOverhead = kBlockHeader + sizeof(CacheData) + 1;
  // On a 32-bit target the block's size could wrap round.
  if (static_cast<size_t>(n) > SIZE_MAX - nOverhead) return nullptr;
  const size_t nBytes = n == 0 ? kBlockHeader + sizeof(CacheData) : nOverhead + n;
  const size_t nBlock = PartBlockPool::BlockSize(nBytes);
  char* pBlock = static_cast<char*>(PartBlockPool::Get().Take(nBytes));
  if (pBlock == nullptr) return nullptr;
  std::memcpy(pBlock, &nBlock, sizeof nBlock);
  CacheData* pRecord = new (pBlock + kBlockHeader) CacheData;
  if (n == 0) return pRecord;
  pRecord->pData = reinterpret_cast<BYTE*>(pRecord + 1);
  pRecord->pData[n] = 0;
  pRecord->nLength = n;
  return pRecord;
}

CacheData* CacheData::Create(const BYTE* p, UINT n) {
  CacheData* pRecord = Allocate(p == nullptr ? 0 : n);
  if (pRecord != nullptr && pRecord->nLength != 0) std::memcpy(pRecord->pData, p, n);
  return pRecord;
}

void CacheData::operator delete(void* p) noexcept {
  if (p == nullptr) return;
  char* pBlock = static_cast<char*>(p) - kBlockHeader;
  size_t nBlock = 0;
  std::memcpy(&nBlock, pBlock, sizeof nBlock);
  PartBlockPool::Get().Give(pBlock, nBlock);
}

}  // namespace DORevEdo
