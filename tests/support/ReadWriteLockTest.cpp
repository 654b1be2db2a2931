/*
 * Checks that readers share the lock, that a writer gets in once no reader is left, and that
 * nested or unwound guards give back what they took. WriterThread plays the second party: it takes
 * the lock on its own thread, sets acquired and stays inside until release is set. Before dropping
 * a reader, the scripted tests poll IsWriterWaiting(), because no event tells that a writer has
 * parked. The last test lets six threads mix reads and writes freely.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "SyncTestUtil.h"
#include "support/ReadWriteLock.h"

namespace {

using synctest::Flag;
using synctest::WaitUntil;

// A writer on its own thread: reports when it holds the lock, keeps it until
// released, and notes how many readers it found inside.
class WriterThread {
 public:
  // The thread starts in the body, after the flags and atomics it uses through this have been
  // constructed.
  explicit WriterThread(CReadWriteLock* pLock) : m_pLock(pLock) {
    m_thread = std::thread([this] {
      CWriteLockGuard guard(m_pLock);
      // Stored before acquired is set, so a test that has seen acquired reads a settled value; -1
      // means the writer has not got in.
      m_nReadersSeen = m_pLock->GetReaderCount();
      m_bInside = true;
      acquired.Set();
      release.Wait();
      // Cleared while the guard still holds the lock, so a reader let in afterwards cannot find it
      // true.
      m_bInside = false;
    });
  }
  // Setting release first lets the join return. Declare the object after its lock, so that it is
  // destroyed, and its thread joined, while the lock still exists.
  ~WriterThread() {
    release.Set();
    m_thread.join();
  }
  bool IsInside() const { return m_bInside; }
  int ReadersSeen() const { return m_nReadersSeen; }

  Flag acquired;
  Flag release;

 private:
  CReadWriteLock* m_pLock;
  std::atomic<bool> m_bInside{false};
  std::atomic<int> m_nReadersSeen{-1};
  std::thread m_thread;
};

TEST(ReadWriteLockTest, WriteWithoutReadersTakesTheGateOnly) {
  CReadWriteLock lock;
  {
    CWriteLockGuard guard(&lock);
    EXPECT_FALSE(lock.IsWriterWaiting());
    EXPECT_EQ(lock.GetReaderCount(), 0);
  }
  // The event stayed unsignalled: a later writer that finds a reader waits.
  lock.ReadLock();
  WriterThread writer(&lock);
  ASSERT_TRUE(WaitUntil([&] { return lock.IsWriterWaiting(); }));
  // This wait is meant to time out; a slow machine can hide an error here but cannot cause a false
  // failure.
  EXPECT_FALSE(writer.acquired.Wait(100));
  lock.ReadUnlock();
  EXPECT_TRUE(writer.acquired.Wait());
}

TEST(ReadWriteLockTest, ReadersShareTheLock) {
  CReadWriteLock lock;
  CReadLockGuard mine(&lock);
  Flag inside;
  std::thread other([&] {
    CReadLockGuard theirs(&lock);
    inside.Set();
  });
  EXPECT_TRUE(inside.Wait());
  // inside is set while theirs is still held, so the count is read after the join, when mine alone
  // is left.
  other.join();
  EXPECT_EQ(lock.GetReaderCount(), 1);
}

TEST(ReadWriteLockTest, WriterWaitsForBothReadersAndOnlyTheLastOneWakesIt) {
  CReadWriteLock lock;
  lock.ReadLock();
  // Both reads are taken before the writer starts: a reader arriving behind a waiting writer is
  // held, and this thread would block itself.
  lock.ReadLock();
  WriterThread writer(&lock);
  ASSERT_TRUE(WaitUntil([&] { return lock.IsWriterWaiting(); }));

  lock.ReadUnlock();  // one reader still inside: the flag stays, no wake
  EXPECT_TRUE(lock.IsWriterWaiting());
  EXPECT_EQ(lock.GetReaderCount(), 1);
  EXPECT_FALSE(writer.acquired.IsSet());

  lock.ReadUnlock();  // the last one clears the flag and wakes the writer
  ASSERT_TRUE(writer.acquired.Wait());
  EXPECT_FALSE(lock.IsWriterWaiting());
  EXPECT_EQ(writer.ReadersSeen(), 0);
}

TEST(ReadWriteLockTest, ReaderArrivingWhileWriterWaitsGetsInAfterTheWriter) {
  CReadWriteLock lock;
  lock.ReadLock();
  WriterThread writer(&lock);
  ASSERT_TRUE(WaitUntil([&] { return lock.IsWriterWaiting(); }));

  Flag trying, entered;
  std::atomic<bool> bWriterWasInside{false};
  std::thread reader([&] {
    trying.Set();
    CReadLockGuard guard(&lock);
    bWriterWasInside = writer.IsInside();
    entered.Set();
  });
  ASSERT_TRUE(trying.Wait());
  EXPECT_FALSE(entered.Wait(100));  // held at the gate

  lock.ReadUnlock();
  ASSERT_TRUE(writer.acquired.Wait());
  EXPECT_EQ(writer.ReadersSeen(), 0);
  EXPECT_FALSE(entered.IsSet());

  writer.release.Set();
  EXPECT_TRUE(entered.Wait());
  reader.join();
  EXPECT_FALSE(bWriterWasInside);
}

TEST(ReadWriteLockTest, WriterMayTakeTheLockAgainAndRead) {
  CReadWriteLock lock;
  {
    CWriteLockGuard outer(&lock);
    CWriteLockGuard inner(lock);
    CReadLockGuard read(&lock);
    EXPECT_EQ(lock.GetReaderCount(), 1);
  }
  EXPECT_EQ(lock.GetReaderCount(), 0);
  // A second thread has to try, since this one could enter again even if an acquisition had
  // leaked.
  WriterThread writer(&lock);
  EXPECT_TRUE(writer.acquired.Wait());  // every acquisition was released
}

TEST(ReadWriteLockTest, GuardsReleaseWhenAnExceptionPasses) {
  CReadWriteLock lock;
  EXPECT_THROW(
      {
        CWriteLockGuard guard(&lock);
        throw 1;
      },
      int);
  EXPECT_THROW(
      {
        CReadLockGuard guard(&lock);
        throw 2;
      },
      int);
  EXPECT_EQ(lock.GetReaderCount(), 0);
  WriterThread writer(&lock);
  EXPECT_TRUE(writer.acquired.Wait());
}

TEST(ReadWriteLockTest, WritersExcludeEveryoneUnderContention) {
  CReadWriteLock lock;
  std::atomic<int> nReaders{0}, nWriters{0}, nViolations{0};
  long nShared = 0;  // written only under the write lock
  const int kThreads = 6, kRounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // A third of the rounds write, shifted by t so that neighbouring threads write in
        // different rounds. Over the six threads this makes 4000 writes.
        if ((i + t) % 3 == 0) {
          CWriteLockGuard guard(&lock);
          // fetch_add returns the count before the addition, so non-zero means another writer is
          // inside.
          if (nWriters.fetch_add(1) != 0 || nReaders.load() != 0) ++nViolations;
          ++nShared;
          nWriters.fetch_sub(1);
        } else {
          CReadLockGuard guard(&lock);
          nReaders.fetch_add(1);
          if (nWriters.load() != 0) ++nViolations;
          // volatile keeps the otherwise unused read from being dropped, so readers really touch
          // nShared.
          volatile long nSeen = nShared;
          (void)nSeen;
          nReaders.fetch_sub(1);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(nViolations.load(), 0);
  long nExpected = 0;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kRounds; ++i)
      if ((i + t) % 3 == 0) ++nExpected;
  EXPECT_EQ(nShared, nExpected);
  EXPECT_EQ(lock.GetReaderCount(), 0);
  EXPECT_FALSE(lock.IsWriterWaiting());
}

}  // namespace
