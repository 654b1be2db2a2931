// Part blocks kept for reuse: what is kept, what is handed out again, and
// that a reused block makes a record like a new one.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "task/CacheData.h"
#include "task/PartBlockPool.h"

namespace DORevEdo {
namespace {

TEST(PartBlockPool, BlockSizes) {
  const size_t kSmall = PartBlockPool::kSmallest;
  const struct {
    size_t nBytes;
    size_t nBlock;
  } cases[] = {
      {1, 1},                    // small blocks are the heap's, as asked
      {kSmall - 1, kSmall - 1},  //
      {kSmall, kSmall},          // large ones whole KiB
      {kSmall + 1, kSmall + 1024},
      {60000, 60416},
      {60416, 60416},
      {SIZE_MAX - 10, 0},  // would wrap
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PartBlockPool::BlockSize(c.nBytes), c.nBlock) << c.nBytes;
  }
}

TEST(PartBlockPool, HandsOutAKeptBlockOfTheSameSize) {
  PartBlockPool pool(1 << 20);
  void* pFirst = pool.Take(60000);
  ASSERT_NE(pFirst, nullptr);
  std::memset(pFirst, 0xAB, PartBlockPool::BlockSize(60000));
  pool.Give(pFirst, PartBlockPool::BlockSize(60000));
  EXPECT_EQ(pool.BytesKept(), 60416u);
  // Another size does not take it.
  void* pOther = pool.Take(100000);
  EXPECT_NE(pOther, pFirst);
  pool.Give(pOther, PartBlockPool::BlockSize(100000));
  // A size that rounds to the same block does.
  void* pAgain = pool.Take(59500);
  EXPECT_EQ(pAgain, pFirst);
  EXPECT_EQ(pool.BytesKept(), PartBlockPool::BlockSize(100000));
  pool.Give(pAgain, PartBlockPool::BlockSize(59500));
}

TEST(PartBlockPool, KeepsNoMoreThanItsBoundNorSmallBlocks) {
  const size_t nBlock = PartBlockPool::BlockSize(65536);
  PartBlockPool pool(3 * nBlock);
  std::vector<void*> blocks;
  for (int i = 0; i < 5; ++i) blocks.push_back(pool.Take(65536));
  for (void* p : blocks) pool.Give(p, nBlock);
  EXPECT_EQ(pool.BytesKept(), 3 * nBlock);
  pool.Give(pool.Take(100), 100);
  EXPECT_EQ(pool.BytesKept(), 3 * nBlock);
  // The kept ones come back, and then new ones.
  blocks.clear();
  for (int i = 0; i < 4; ++i) blocks.push_back(pool.Take(65536));
  EXPECT_EQ(pool.BytesKept(), 0u);
  for (void* p : blocks) pool.Give(p, nBlock);
}

TEST(PartBlockPool, AtItsBoundTheLatestSizePushesOthersOut) {
  // A full pool of one frame size, then an answer of another: its blocks
  // take the room, and the new size is what comes back from then on.
  const size_t nOld = PartBlockPool::BlockSize(65536 + 64);
  const size_t nNew = PartBlockPool::BlockSize(60000 + 64);
  PartBlockPool pool(4 * nOld);
  std::vector<void*> blocks;
  for (int i = 0; i < 4; ++i) blocks.push_back(pool.Take(nOld));
  for (void* p : blocks) pool.Give(p, nOld);
  ASSERT_EQ(pool.BytesKept(), 4 * nOld);
  blocks.clear();
  for (int i = 0; i < 4; ++i) blocks.push_back(pool.Take(nNew));
  EXPECT_EQ(pool.BytesKept(), 4 * nOld);  // no block of the new size was there
  for (void* p : blocks) pool.Give(p, nNew);
  EXPECT_EQ(pool.BytesKept(), 4 * nNew);
  blocks.clear();
  for (int i = 0; i < 4; ++i) blocks.push_back(pool.Take(nNew));
  EXPECT_EQ(pool.BytesKept(), 0u);
  for (void* p : blocks) pool.Give(p, nNew);
  // A block larger than the whole bound is never kept.
  pool.Give(pool.Take(8 * nOld), PartBlockPool::BlockSize(8 * nOld));
  EXPECT_EQ(pool.BytesKept(), 4 * nNew);
}

TEST(PartBlockPool, RecordsOnAReusedBlockAreWhole) {
  // Parts of one frame size in turn, as answer after answer stores them:
  // each record has its own length, its bytes and the zero after them.
  for (const UINT n : {60000u, 59999u, 20000u, 0u, 60001u}) {
    std::vector<BYTE> bytes(n);
    for (UINT i = 0; i < n; ++i) bytes[i] = static_cast<BYTE>(i * 7 + n);
    std::unique_ptr<CacheData> pPart(CacheData::Create(bytes.data(), n));
    ASSERT_NE(pPart, nullptr);
    ASSERT_EQ(pPart->nLength, n);
    if (n == 0) {
      EXPECT_EQ(pPart->pData, nullptr);
      continue;
    }
    EXPECT_EQ(std::memcmp(pPart->pData, bytes.data(), n), 0) << n;
    EXPECT_EQ(pPart->pData[n], 0) << n;
    // Dirty the block so that the next record would show stale bytes.
    std::memset(pPart->pData, 0xFF, n + 1);
  }
  std::unique_ptr<CacheData> pAllocated(CacheData::Allocate(60000));
  ASSERT_NE(pAllocated, nullptr);
  EXPECT_EQ(pAllocated->pData[60000], 0);
}

}  // namespace
}  // namespace DORevEdo
