/*
 * Checks how CMemBuffer grows, writes and fails, reading its public fields directly after each
 * step. Capacity rises in whole steps and always leaves one spare byte, so that the owner can end
 * the data with a zero. WatchedBuffer overrides the allocation and copy primitives to record their
 * sizes and to provoke a failed allocation.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "afx.h"
#include "support/MemBuffer.h"

namespace {

std::string Contents(const CMemBuffer& buf) {
  return std::string(reinterpret_cast<const char*>(buf.m_pData), buf.m_nPos);
}

// Records what the primitives are asked to do, and can refuse allocations.
class WatchedBuffer : public CMemBuffer {
 public:
  using CMemBuffer::CMemBuffer;
  // The request is recorded even when it is refused. The null result is what the growing code
  // turns into a CMemoryException.
  void* Alloc(UINT nSize) override {
    allocs.push_back(nSize);
    return m_bRefuse ? nullptr : CMemBuffer::Alloc(nSize);
  }
  void Copy(void* pDest, const void* pSrc, UINT nCount) override {
    copies.push_back(nCount);
    CMemBuffer::Copy(pDest, pSrc, nCount);
  }
  std::vector<UINT> allocs, copies;
  bool m_bRefuse = false;
};

TEST(MemBufferTest, WithoutStorageNothingIsWritten) {
  // A buffer made with size 0 has no storage and does not gain any by writing, even though its
  // growth step is 256.
  CMemBuffer buf(0, 256);
  buf.Write("abc", 3);
  buf.Write("abc", -1);
  buf.PutByte('x');
  EXPECT_EQ(buf.m_pData, nullptr);
  EXPECT_EQ(buf.m_nPos, 0u);
  EXPECT_EQ(buf.m_nCapacity, 0u);
}

TEST(MemBufferTest, GrowsInWholeStepsKeepingRoomForAZero) {
  struct Case {
    UINT nInitial, nGrowBy;
    std::vector<int> writes;  // byte counts written in turn
    UINT nCapacity;           // afterwards
    UINT nGrowByAfter;
  };
  const Case cases[] = {
      {10, 256, {10}, 266, 256},                                   // 10 + 1 exceeds 10: one step
      {10, 256, {9}, 10, 256},                                     // 9 + 1 fits
      {10, 256, {10, 255}, 266, 256},                              // 265 + 1 fits
      {10, 256, {10, 256}, 522, 256}, {10, 256, {700}, 778, 256},  // several steps at once
      {4, 0, {4}, 1028, 1024},  // step 0 becomes 1024 at the first growth
  };
  for (const Case& c : cases) {
    CMemBuffer buf(c.nInitial, c.nGrowBy);
    std::string expected;
    for (int n : c.writes) {
      // The letter depends on the bytes written so far, so writes of 10 and then 255 use 'a' and
      // 'k', and lost or overlapping data would show in the comparison.
      const std::string bytes(static_cast<size_t>(n),
                              static_cast<char>('a' + expected.size() % 26));
      buf.Write(bytes.data(), n);
      expected += bytes;
    }
    SCOPED_TRACE(testing::Message() << "initial " << c.nInitial << " step " << c.nGrowBy);
    EXPECT_EQ(buf.m_nCapacity, c.nCapacity);
    EXPECT_EQ(buf.m_nGrowBy, c.nGrowByAfter);
    EXPECT_EQ(Contents(buf), expected);
    EXPECT_LT(buf.m_nPos, buf.m_nCapacity);  // the owner's zero fits
  }
}

TEST(MemBufferTest, PutByteAndStrings) {
  CMemBuffer buf(2, 4);
  buf.PutByte('a');  // 0 + 2 fits in 2
  EXPECT_EQ(buf.m_nCapacity, 2u);
  buf.PutByte('b');  // 1 + 2 exceeds 2
  EXPECT_EQ(buf.m_nCapacity, 6u);
  // A count of -1 measures the string itself. The 2 bytes present, these 3 and the spare one make
  // exactly 6, so there is no growth and the zero stored below fits.
  buf.Write("cde", -1);  // without its zero
  buf.Write("ignored", 0);
  EXPECT_EQ(Contents(buf), "abcde");
  buf.m_pData[buf.m_nPos] = 0;
  EXPECT_STREQ(reinterpret_cast<const char*>(buf.m_pData), "abcde");
}

TEST(MemBufferTest, EmptyKeepsTheStorageAndGrowthCopiesOnlyTheData) {
  WatchedBuffer buf(8, 8);
  buf.Write("0123456", 7);
  BYTE* pData = buf.m_pData;
  buf.Empty();
  EXPECT_EQ(buf.m_nPos, 0u);
  EXPECT_EQ(buf.m_nLength, 0u);
  EXPECT_EQ(buf.m_pData, pData);
  EXPECT_EQ(buf.m_nCapacity, 8u);

  buf.Write("abc", 3);  // starts at the front again
  EXPECT_EQ(Contents(buf), "abc");
  buf.copies.clear();
  // 3 + 7 + 1 = 11 exceeds 8, so one step leads to 16. The first allocation of 8 is not in allocs,
  // because a virtual call made while the base class is being constructed does not reach the
  // override.
  buf.Write("defghij", 7);  // grows: keeps m_nLength (3) bytes
  EXPECT_EQ(Contents(buf), "abcdefghij");
  EXPECT_EQ(buf.allocs, (std::vector<UINT>{16}));
  ASSERT_GE(buf.copies.size(), 1u);
  EXPECT_EQ(buf.copies[0], 3u);
}

TEST(MemBufferTest, FailedGrowthThrowsAndLeavesTheBufferAsItWas) {
  WatchedBuffer buf(4, 4);
  buf.Write("ab", 2);
  // Set only after the first write, so that just the growth for 2 + 6 + 1 = 9 bytes fails. The old
  // block must still be in place then, which means it may be released only once the new one
  // exists.
  buf.m_bRefuse = true;
  BYTE* pData = buf.m_pData;
  bool bThrown = false;
  try {
    buf.Write("cdefgh", 6);
  } catch (CMemoryException* e) {
    bThrown = true;
    // MFC exceptions are thrown by pointer and must be released through Delete, which knows
    // whether the object was allocated on the heap.
    e->Delete();
  }
  EXPECT_TRUE(bThrown);
  EXPECT_EQ(buf.m_pData, pData);
  EXPECT_EQ(buf.m_nCapacity, 4u);
  EXPECT_EQ(Contents(buf), "ab");
}

}  // namespace
