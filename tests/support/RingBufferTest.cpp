/*
 * Checks CBSRingBuffer against hand-placed layouts and then against a model queue, and
 * CBSMtRingBuffer with four writers and one reader. The expected numbers rest on one rule: an
 * array of N bytes holds at most N - 1 unread ones. Put and Take wrap Write and Read in strings,
 * so a test can compare content and count together. Many cases first write and read some bytes to
 * move the start of the data, so that the next write runs past the end of the array.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "SyncTestUtil.h"
#include "support/BSMtRingBuffer.h"
#include "support/BSRingBuffer.h"

namespace {

// Runs through 26 consecutive characters from first and then repeats, so a lost or shifted piece
// shows in a comparison.
std::string Bytes(size_t n, char first = 'a') {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(first + i % 26));
  return s;
}

UINT Put(CBSRingBuffer& ring, const std::string& s) {
  return ring.Write(s.data(), static_cast<UINT>(s.size()));
}

// The string is cut to the count Read returns, so a short read gives a short string. With n at 0,
// &s[0] is still valid: it refers to the terminator.
std::string Take(CBSRingBuffer& ring, UINT n, BOOL bConsume = TRUE) {
  std::string s(n, '\0');
  s.resize(ring.Read(&s[0], n, bConsume));
  return s;
}

TEST(RingBufferTest, CreateLeavesOneByteFree) {
  CBSRingBuffer ring;
  ASSERT_TRUE(ring.Create(16, FALSE));
  EXPECT_EQ(ring.GetCapacity(), 16u);
  EXPECT_EQ(ring.GetDataSize(), 0u);
  EXPECT_EQ(ring.GetFreeSize(), 15u);
  EXPECT_FALSE(CBSRingBuffer().Create(0, TRUE));  // could hold nothing
}

TEST(RingBufferTest, WriteThatDoesNotFit) {
  struct Case {
    BOOL bOverwrite;
    size_t nHeld;   // bytes written (and kept) first
    size_t nWrite;  // then this write
    UINT nTaken;    // its result
  };
  // With 10 of the 15 usable bytes held, 5 are free. A write of 6 then stores 5 without the
  // overwrite flag and nothing with it, while a write of 5 fits.
  const Case cases[] = {
      {FALSE, 0, 16, 15},                    // cut short to the free space
      {FALSE, 10, 6, 5},  {TRUE, 0, 16, 0},  // refused whole: unread bytes are never overwritten
      {TRUE, 10, 6, 0},   {TRUE, 10, 5, 5},  // fits exactly
      {TRUE, 0, 15, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "overwrite " << c.bOverwrite << " held " << c.nHeld << " write " << c.nWrite);
    CBSRingBuffer ring;
    ASSERT_TRUE(ring.Create(16, c.bOverwrite));
    const std::string held = Bytes(c.nHeld, 'A');
    ASSERT_EQ(Put(ring, held), held.size());
    const std::string more = Bytes(c.nWrite, 'a');
    EXPECT_EQ(Put(ring, more), c.nTaken);
    // Asks for more than the buffer can hold, to get everything back and show that the held bytes
    // survived a cut or refused write.
    EXPECT_EQ(Take(ring, 16), held + more.substr(0, c.nTaken));
  }
}

TEST(RingBufferTest, WritesAndReadsWrapAroundTheEnd) {
  CBSRingBuffer ring;
  ASSERT_TRUE(ring.Create(16, TRUE));
  // Writing and reading 12 bytes leaves the buffer empty with its next position at index 12, so
  // the 10 bytes that follow must split.
  ASSERT_EQ(Put(ring, Bytes(12)), 12u);
  ASSERT_EQ(Take(ring, 12), Bytes(12));
  // 4 bytes before the end, 6 at the front.
  ASSERT_EQ(Put(ring, Bytes(10, 'A')), 10u);
  EXPECT_EQ(ring.GetDataSize(), 10u);
  EXPECT_EQ(ring.GetFreeSize(), 5u);
  // In place: only the part before the end of the array.
  UINT nFront = 0;
  const BYTE* pFront = ring.Front(&nFront);
  ASSERT_NE(pFront, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pFront), nFront), "ABCD");
  EXPECT_EQ(Take(ring, 10, FALSE), Bytes(10, 'A'));  // a peek, split in two
  // The same answer twice proves that the first peek consumed nothing.
  EXPECT_EQ(Take(ring, 10, FALSE), Bytes(10, 'A'));
  EXPECT_EQ(Take(ring, 3), "ABC");
  // Three of the four bytes before the end are gone, so Front() offers just the one at index 15,
  // although 7 are unread.
  pFront = ring.Front(&nFront);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pFront), nFront), "D");
  EXPECT_EQ(Take(ring, 1), "D");
  pFront = ring.Front(&nFront);  // past the end: from the front of the array
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pFront), nFront), "EFGHIJ");
  EXPECT_EQ(Take(ring, 100), "EFGHIJ");  // more than held: what is held
  EXPECT_EQ(ring.Front(&nFront), nullptr);
  EXPECT_EQ(nFront, 0u);
  EXPECT_EQ(Take(ring, 1), "");

  // A write that ends exactly at the end of the array; the next one starts
  // at the front.
  CBSRingBuffer exact;
  ASSERT_TRUE(exact.Create(8, TRUE));
  ASSERT_EQ(Put(exact, "abc"), 3u);
  ASSERT_EQ(Take(exact, 3), "abc");
  // "defgh" fills indexes 3 to 7, so the write position has to wrap to 0 here. "ij" then goes to 0
  // and 1, which makes 7 unread bytes, the most that 8 can hold.
  ASSERT_EQ(Put(exact, "defgh"), 5u);
  ASSERT_EQ(Put(exact, "ij"), 2u);
  EXPECT_EQ(Take(exact, 8), "defghij");
}

TEST(RingBufferTest, Skip) {
  CBSRingBuffer ring;
  ASSERT_TRUE(ring.Create(16, TRUE));
  ASSERT_EQ(Put(ring, Bytes(14)), 14u);
  ASSERT_EQ(Take(ring, 10), Bytes(10));
  // The four unread bytes "klmn" sit at indexes 10 to 13, so "01" goes to 14 and 15 and the rest
  // to the front.
  ASSERT_EQ(Put(ring, "0123456789"), 10u);  // wraps
  ring.Skip(0);                             // nothing
  EXPECT_EQ(ring.GetDataSize(), 14u);
  // Drops "klmn" and "01", which leaves "2" at the front of the array as the oldest byte.
  ring.Skip(6);  // across the end
  EXPECT_EQ(Take(ring, 16, FALSE), "23456789");
  ring.Skip(100);  // everything
  EXPECT_EQ(ring.GetDataSize(), 0u);
  EXPECT_EQ(ring.GetFreeSize(), 15u);
  ring.Skip(1);  // empty: back to the front
  ASSERT_EQ(Put(ring, Bytes(15)), 15u);
  EXPECT_EQ(Take(ring, 15), Bytes(15));
}

TEST(RingBufferTest, Resize) {
  CBSRingBuffer ring;
  ASSERT_TRUE(ring.Create(8, TRUE));
  ASSERT_EQ(Put(ring, "abcdef"), 6u);
  ASSERT_EQ(Take(ring, 4), "abcd");
  ASSERT_EQ(Put(ring, "ghij"), 4u);  // wraps: "efghij"

  EXPECT_TRUE(ring.Resize(8));   // same capacity
  // A capacity of 6 holds 5 bytes. The refusal must leave capacity and content as they were, which
  // the next checks confirm.
  EXPECT_FALSE(ring.Resize(6));  // would not hold the 6 unread bytes
  EXPECT_FALSE(ring.Resize(3));
  EXPECT_EQ(ring.GetCapacity(), 8u);
  EXPECT_EQ(Take(ring, 8, FALSE), "efghij");

  ASSERT_TRUE(ring.Resize(7));  // just holds them
  EXPECT_EQ(ring.GetFreeSize(), 0u);
  EXPECT_EQ(Take(ring, 8, FALSE), "efghij");

  ASSERT_TRUE(ring.Resize(32));  // oldest first, from the front
  EXPECT_EQ(ring.GetCapacity(), 32u);
  // Of 31 usable bytes, 6 are taken.
  EXPECT_EQ(ring.GetFreeSize(), 25u);
  ASSERT_EQ(Put(ring, Bytes(25, 'A')), 25u);
  EXPECT_EQ(Take(ring, 40), "efghij" + Bytes(25, 'A'));
}

TEST(RingBufferTest, WithoutAnArray) {
  CBSRingBuffer ring;
  char c = 'x';
  EXPECT_EQ(ring.Write(&c, 1), 0u);
  EXPECT_EQ(ring.Read(&c, 1, TRUE), 0u);
  EXPECT_EQ(ring.GetDataSize(), 0u);
  EXPECT_EQ(ring.GetFreeSize(), 0u);
  ring.Skip(1);
  EXPECT_EQ(ring.GetCapacity(), 0u);
  // Starts at 1 so that the 0 below proves Front() wrote it.
  UINT nFront = 1;
  EXPECT_EQ(ring.Front(&nFront), nullptr);
  EXPECT_EQ(nFront, 0u);

  ASSERT_TRUE(ring.Create(8, TRUE));
  ASSERT_EQ(Put(ring, "abc"), 3u);
  ring.Destroy();
  EXPECT_EQ(ring.GetCapacity(), 0u);
  EXPECT_EQ(ring.GetDataSize(), 0u);
  EXPECT_EQ(ring.Write(&c, 1), 0u);

  ASSERT_TRUE(ring.Resize(8));  // an empty array of the new capacity
  EXPECT_EQ(ring.GetDataSize(), 0u);
  EXPECT_EQ(ring.GetFreeSize(), 7u);
  EXPECT_EQ(Put(ring, "abc"), 3u);
}

// Random operations against a model queue: every byte comes out once, in order.
TEST(RingBufferTest, BehavesLikeAQueue) {
  for (BOOL bOverwrite : {FALSE, TRUE}) {
    CBSRingBuffer ring;
    // Holds 36 bytes, while n runs from 0 to 39, so empty, fitting and oversized requests all
    // occur.
    ASSERT_TRUE(ring.Create(37, bOverwrite));
    std::deque<char> model;
    // The fixed seed gives the same steps in each run, so a failure can be repeated.
    std::mt19937 rng(1234);
    char next = 0;
    for (int step = 0; step < 20000; ++step) {
      const UINT n = rng() % 40;
      switch (rng() % 4) {
        case 0: {
          std::string s;
          for (UINT i = 0; i < n; ++i) s.push_back(next++);
          const UINT nFree = 36 - static_cast<UINT>(model.size());
          // The rule for a write that does not fit: with 4 bytes free, a write of 10 stores none
          // if bOverwrite is set and 4 otherwise.
          const UINT nExpect = n <= nFree ? n : (bOverwrite ? 0 : nFree);
          ASSERT_EQ(Put(ring, s), nExpect);
          model.insert(model.end(), s.begin(), s.begin() + nExpect);
          // Takes back the values that were not stored, so the stream goes on without a gap: if 4
          // of 10 were stored, next goes back by 6. The cast makes the unsigned arithmetic come
          // out right modulo 256.
          next = static_cast<char>(next - (n - nExpect));
          break;
        }
        case 1:
        case 2: {
          // About one read in three is a peek, which must leave the model as it is.
          const BOOL bConsume = (rng() % 3) != 0;
          const std::string got = Take(ring, n, bConsume);
          const size_t m = std::min<size_t>(n, model.size());
          ASSERT_EQ(got, std::string(model.begin(), model.begin() + m));
          if (bConsume) model.erase(model.begin(), model.begin() + m);
          break;
        }
        default: {
          ring.Skip(n);
          model.erase(model.begin(), model.begin() + std::min<size_t>(n, model.size()));
        }
      }
      ASSERT_EQ(ring.GetDataSize(), model.size());
      ASSERT_EQ(ring.GetFreeSize(), 36 - model.size());
    }
  }
}

// Records written whole by several threads arrive whole, each writer's in order.
TEST(MtRingBufferTest, RecordsFromSeveralWritersArriveWhole) {
  struct Record {
    uint32_t nWriter;
    uint32_t nSeq;
    uint32_t nCheck;
  };
  const int kWriters = 4, kRecords = 500;
  CBSMtRingBuffer ring;
  // Room for the 2000 records of 12 bytes, plus the byte that stays free. No write can be refused,
  // even if the reader does not run until the writers are done.
  ASSERT_TRUE(ring.Create(kWriters * kRecords * sizeof(Record) + 1, TRUE));
  CEvent evtData;  // auto-reset: wakes the reader after writes
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kRecords; ++i) {
        // nCheck is derived from the other two fields, so a record mixed from two writes shows:
        // writer 2 with sequence 37 carries 200037.
        const Record rec = {static_cast<uint32_t>(w), static_cast<uint32_t>(i),
                            static_cast<uint32_t>(w * 100000 + i)};
        ASSERT_EQ(ring.Write(&rec, sizeof(rec)), sizeof(rec));
        evtData.SetEvent();
      }
    });
  }
  std::vector<uint32_t> nextSeq(kWriters, 0);
  int nRead = 0;
  while (nRead < kWriters * kRecords) {
    // Several SetEvent calls can merge into one wake, so the loop goes by the data size and does
    // not count wakes. This is the sole reader, so a whole record seen here is still there for the
    // Read below.
    if (ring.GetDataSize() < sizeof(Record)) {
      ASSERT_EQ(::WaitForSingleObject(evtData, synctest::kDeadlineMs), WAIT_OBJECT_0);
      continue;
    }
    Record rec;
    ASSERT_EQ(ring.Read(&rec, sizeof(rec), TRUE), sizeof(rec));
    // Must come before nWriter is used as an index into nextSeq.
    ASSERT_LT(rec.nWriter, static_cast<uint32_t>(kWriters));
    ASSERT_EQ(rec.nCheck, rec.nWriter * 100000 + rec.nSeq);
    // Order is checked per writer, as records of different writers may interleave freely. The
    // macro evaluates its arguments once, so the increment is counted once.
    ASSERT_EQ(rec.nSeq, nextSeq[rec.nWriter]++);
    ++nRead;
  }
  for (auto& th : writers) th.join();
  EXPECT_EQ(ring.GetDataSize(), 0u);
  ring.Skip(1);
  EXPECT_TRUE(ring.Resize(64));
  ring.Destroy();
  // Without an array the free size is 0, not the capacity less one.
  EXPECT_EQ(ring.GetFreeSize(), 0u);
}

}  // namespace
