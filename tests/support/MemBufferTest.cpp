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

// Whatever the sizes, every write sequence reads back as written and leaves
// room for the owner's zero; the steps only decide how often it grows.
TEST(MemBufferTest, ReadsBackWhatWasWrittenWithRoomForAZero) {
  const std::pair<UINT, UINT> shapes[] = {{1, 1}, {10, 256}, {4, 0}, {1000, 3}, {65536, 1}};
  for (const auto& [nInitial, nGrowBy] : shapes) {
    SCOPED_TRACE(testing::Message() << "initial " << nInitial << " step " << nGrowBy);
    CMemBuffer buf(nInitial, nGrowBy);
    std::string expected;
    for (int round = 0; round < 300; ++round) {
      const char ch = static_cast<char>('a' + round % 26);
      switch (round % 3) {
        case 0:
          buf.PutByte(static_cast<BYTE>(ch));
          expected += ch;
          break;
        case 1: {
          const std::string bytes(static_cast<size_t>(round * 7 % 1500), ch);
          buf.Write(bytes.data(), static_cast<int>(bytes.size()));
          expected += bytes;
          break;
        }
        default:
          buf.Write("zero-terminated", -1);
          expected += "zero-terminated";
          break;
      }
      ASSERT_LT(buf.m_nPos, buf.m_nCapacity);
      buf.m_pData[buf.m_nPos] = 0;  // the owner's zero, after every write
    }
    EXPECT_EQ(Contents(buf), expected);
    EXPECT_STREQ(reinterpret_cast<const char*>(buf.m_pData), expected.c_str());
  }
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
