#include "task/CacheData.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace DORevEdo {

CacheData* CacheData::Allocate(UINT n) {
  // On a 32-bit target the block's size could wrap round.
  if (static_cast<size_t>(n) > SIZE_MAX - sizeof(CacheData) - 1) return nullptr;
  const size_t nBytes = n == 0 ? 0 : static_cast<size_t>(n) + 1;
  void* pBlock = ::operator new(sizeof(CacheData) + nBytes, std::nothrow);
  if (pBlock == nullptr) return nullptr;
  CacheData* pRecord = new (pBlock) CacheData;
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

void CacheData::operator delete(void* p) noexcept { ::operator delete(p); }

}  // namespace DORevEdo
