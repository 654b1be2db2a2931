/*
 * Copies bytes into a heap record the caller must delete; failed allocations give null, not an
 * exception.
 */
#include "task/CacheData.h"

#include <cstring>
#include <new>

namespace DORevEdo {

CacheData* CacheData::Create(const BYTE* p, UINT n) {
  CacheData* pRecord = new (std::nothrow) CacheData;
  // A null p with nonzero n also yields an empty record.
  if (pRecord == nullptr || n == 0 || p == nullptr) return pRecord;
  pRecord->pData = new (std::nothrow) BYTE[static_cast<size_t>(n) + 1];
  if (pRecord->pData == nullptr) {
    delete pRecord;
    return nullptr;
  }
  std::memcpy(pRecord->pData, p, n);
  pRecord->pData[n] = 0;
  pRecord->nLength = n;
  return pRecord;
}

}  // namespace DORevEdo
