// Events, waits and critical sections.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ScopedHandle.h"

namespace {

// Checks events, waits on one or several handles, critical sections and interlocked operations
// against the results Win32 defines. Waits with a timeout of 0 read a state without blocking,
// while those that depend on another thread are bounded by kDeadlineMs. Threads report through
// events or an atomic count and are joined before the final totals are read. Each row of this
// table gives an event's kind and starting state with the results of two waits in a row, the
// second of which shows whether the first used up the signal.
struct EventCase {
  const char* name;
  // TRUE keeps the event set after a wait; FALSE lets one successful wait clear it.
  BOOL manual;
  BOOL initial;
  DWORD first;   // WaitForSingleObject(0) once...
  DWORD second;  // ...and again
};

TEST(EventTest, InitialStateAndConsumption) {
  const EventCase cases[] = {
      {"auto set", FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},
      {"auto clear", FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {"manual set", TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
      {"manual clear", TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedHandle event(CreateEventA(nullptr, c.manual, c.initial, nullptr));
    ASSERT_NE(event.get(), nullptr);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), c.first);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), c.second);
    // A signal with nobody waiting is kept for the next wait.
    ASSERT_TRUE(SetEvent(event.get()));
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
    // For an auto-reset event the wait above has already cleared the signal, and the reset must
    // still succeed. A manual one stays set until this call.
    ASSERT_TRUE(ResetEvent(event.get()));
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
  }
}

TEST(EventTest, AutoResetReleasesOneWaiterPerSignal) {
  ScopedHandle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  // Tells the main thread that some waiter got through; which of the two it is stays open.
  ScopedHandle woke(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      if (WaitForSingleObject(event.get(), kDeadlineMs) == WAIT_OBJECT_0) {
        // The count goes up before woke is set, so the main thread cannot wake and still read 0.
        ++released;
        SetEvent(woke.get());
      }
    });
  }
  // The waiters may not be waiting yet. The signal is kept until one of them takes it.
  ASSERT_TRUE(SetEvent(event.get()));
  ASSERT_EQ(WaitForSingleObject(woke.get(), kDeadlineMs), WAIT_OBJECT_0);
  EXPECT_EQ(released.load(), 1);
  // The one signal went to that waiter, not back to the event.
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
  // Sent after the first signal was taken, because setting an auto-reset event that is already set
  // would merge two signals into one and leave a waiter stuck.
  ASSERT_TRUE(SetEvent(event.get()));
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released.load(), 2);
}

TEST(EventTest, ManualResetReleasesEveryWaiter) {
  ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      if (WaitForSingleObject(event.get(), kDeadlineMs) == WAIT_OBJECT_0) ++released;
    });
  }
  // One call is enough for four threads: the event stays set, so a thread that reaches its wait
  // late passes too.
  ASSERT_TRUE(SetEvent(event.get()));
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released.load(), 4);
}

TEST(WaitTest, LowestSignalledIndexWinsAndOnlyItIsConsumed) {
  ScopedHandle e0(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  ScopedHandle e1(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  ScopedHandle e2(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  const HANDLE handles[] = {e0.get(), e1.get(), e2.get()};
  // Set in the reverse of array order, so that index 1 winning shows the array decides and not the
  // time of the signal. That wait clears e1 alone, which leaves e2 for the next one.
  SetEvent(e2.get());
  SetEvent(e1.get());
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForSingleObject(e1.get(), 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_TIMEOUT);
}

TEST(WaitTest, ManualEventAheadKeepsWinningWithoutConsumingOthers) {
  ScopedHandle manual(CreateEventA(nullptr, TRUE, TRUE, nullptr));
  ScopedHandle autoEvent(CreateEventA(nullptr, FALSE, TRUE, nullptr));
  const HANDLE handles[] = {manual.get(), autoEvent.get()};
  EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_OBJECT_0);
  // Both waits above returned index 0, so the auto-reset event behind it must still hold its
  // signal.
  EXPECT_EQ(WaitForSingleObject(autoEvent.get(), 0), WAIT_OBJECT_0);
}

TEST(WaitTest, BlockedWaitWakesForTheSignalledHandle) {
  ScopedHandle e0(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  ScopedHandle e1(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  const HANDLE handles[] = {e0.get(), e1.get()};
  // The signal may come before or after the wait begins; either way the wait must return index 1
  // and clear e1.
  std::thread signaller([&] { SetEvent(e1.get()); });
  EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, kDeadlineMs), WAIT_OBJECT_0 + 1);
  signaller.join();
  EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_TIMEOUT);
}

TEST(WaitTest, FiniteTimeoutExpires) {
  ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  const HANDLE handles[] = {event.get()};
  // Nothing sets this event, so both calls have to run out their 20 ms.
  EXPECT_EQ(WaitForSingleObject(event.get(), 20), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForMultipleObjects(1, handles, FALSE, 20), WAIT_TIMEOUT);
}

TEST(WaitTest, BadArgumentsFail) {
  ScopedHandle good(CreateEventA(nullptr, TRUE, TRUE, nullptr));
  // Kept as a raw handle, as a ScopedHandle would close it a second time at the end.
  HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  struct Case {
    const char* name;
    HANDLE handle;
  };
  const Case cases[] = {
      {"null", nullptr},
      {"made up", reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7ff0))},
#ifndef _WIN32
      // Windows soon gives a closed handle's value to some new object; here
      // handle values are never reused.
      {"closed", closed},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the last error so that the check below cannot pass on a value left by an earlier
    // case.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(c.handle, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // A bad handle fails the whole wait even beside a signalled one.
    const HANDLE pair[] = {good.get(), c.handle};
    EXPECT_EQ(WaitForMultipleObjects(2, pair, FALSE, 0), WAIT_FAILED);
  }
  // One slot above the limit of 64. Each slot holds the same valid handle, so the count alone, 0
  // or 65, makes the calls fail.
  HANDLE many[MAXIMUM_WAIT_OBJECTS + 1];
  for (HANDLE& h : many) h = good.get();
  EXPECT_EQ(WaitForMultipleObjects(0, many, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, many, FALSE, 0), WAIT_FAILED);
#ifndef _WIN32
  EXPECT_FALSE(SetEvent(closed));
  EXPECT_FALSE(CloseHandle(closed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
#endif
}

TEST(CriticalSectionTest, RecursiveForItsOwnerExclusiveForOthers) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  // The owner gets in again, which brings the hold count to 2, so it takes two leaves before
  // another thread can enter.
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  // Tries from a new thread, because the owner would be let in. If the try succeeds, the same
  // thread must leave again, as the section belongs to it; the join makes got ready to read.
  auto try_elsewhere = [&] {
    BOOL got = FALSE;
    std::thread other([&] {
      got = TryEnterCriticalSection(&cs);
      if (got) LeaveCriticalSection(&cs);
    });
    other.join();
    return got;
  };
  EXPECT_FALSE(try_elsewhere());
  LeaveCriticalSection(&cs);
  EXPECT_FALSE(try_elsewhere()) << "still held once";
  LeaveCriticalSection(&cs);
  EXPECT_TRUE(try_elsewhere());
  DeleteCriticalSection(&cs);
}

TEST(CriticalSectionTest, SerialisesWriters) {
  CRITICAL_SECTION cs;
  // The spin count affects how long a contended enter spins before it blocks, not who may enter.
  ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&cs, 4000));
  // A plain long, so without the lock updates could be lost and the sum would fall short of 80000.
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        EnterCriticalSection(&cs);
        ++counter;
        LeaveCriticalSection(&cs);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 4 * 20000);
  DeleteCriticalSection(&cs);
}

TEST(InterlockedTest, ReturnsTheWindowsValues) {
  // Increment and decrement return the new value, while exchange and compare-exchange return the
  // old one. The value goes 5, 6, 5, 9, stays 9 when compared with 7, and becomes 1 when compared
  // with 9.
  volatile LONG value = 5;
  EXPECT_EQ(InterlockedIncrement(&value), 6);
  EXPECT_EQ(InterlockedDecrement(&value), 5);
  EXPECT_EQ(InterlockedExchange(&value, 9), 5);
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 7), 9) << "no swap: comparand differs";
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 9), 9);
  EXPECT_EQ(value, 1);
}

}  // namespace
