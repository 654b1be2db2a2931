// One stored part of an answer, and the facts about the whole answer as they
// lie at the start of a cache file.
#ifndef ZAZ_TASK_CACHEDATA_H_
#define ZAZ_TASK_CACHEDATA_H_

#include <cstddef>
#include <cstdint>

#include "ZAZadIve.h"

namespace DORevEdo {

// The record and its bytes are one block, so that storing a part costs one
// allocation; a record is made by Allocate or Create and ends with delete,
// which gives a large block back to PartBlockPool for the next part.
struct CacheData {
  CacheData(const CacheData&) = delete;
  CacheData& operator=(const CacheData&) = delete;

  // A record with room for n bytes plus a zero byte, the zero already in
  // place; the caller fills pData[0, n). Null when the memory cannot be
  // had.
  static CacheData* Allocate(UINT n);
  // A record holding a copy of n bytes plus a zero byte (an empty record
  // for n == 0 or a null p); null when the memory cannot be had.
  static CacheData* Create(const BYTE* p, UINT n);

  static void operator delete(void* p) noexcept;

  UINT nLength = 0;
  BYTE* pData = nullptr;  // nLength bytes + one zero byte; null when empty

 private:
  CacheData() = default;
};

// Written to and read from the cache file as it lies in memory; the file
// is little-endian, as both targets are.
#pragma pack(push, 1)
struct CacheInfo {
  int64_t tmExpire;  // expiry the server sent, seconds since 1970 UTC
  int64_t tmETag;    // ETag time the server sent
  int32_t nTotalNo;  // number of parts
};
#pragma pack(pop)
static_assert(sizeof(CacheInfo) == 20, "the cache file header is 20 bytes");

}  // namespace DORevEdo

#endif  // ZAZ_TASK_CACHEDATA_H_
