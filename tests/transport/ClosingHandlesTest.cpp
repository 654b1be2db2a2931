// The module's end waits on the list of closing handles and running
// callbacks; a wake lost there holds Fini for its whole bound, and a wait
// that ends early frees what WinInet may still write into.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "transport/ClosingHandles.h"

namespace {

constexpr DWORD kLongMs = 30000;

HINTERNET FakeHandle(int n) { return reinterpret_cast<HINTERNET>(static_cast<uintptr_t>(n)); }

TEST(ClosingHandlesTest, IdleOnlyWithNoHandleClosingAndNoCallbackRunning) {
  CClosingHandles handles;
  EXPECT_TRUE(handles.WaitIdle(0));
  handles.EnterCallback();
  EXPECT_FALSE(handles.WaitIdle(20));  // out of time, not idle
  handles.Add(FakeHandle(1), new CRequestBlock);
  handles.LeaveCallback();
  EXPECT_FALSE(handles.WaitIdle(0));
  EXPECT_TRUE(handles.Closed(FakeHandle(1)));
  EXPECT_FALSE(handles.Closed(FakeHandle(1)));  // closed once
  EXPECT_TRUE(handles.WaitIdle(0));
}

// Whichever comes first, the waiter's look or the last callback's end, the
// waiter ends as soon as both lists are empty.
TEST(ClosingHandlesTest, AWaiterWakesWhenTheLastCallbackEndsOrTheLastHandleCloses) {
  CClosingHandles handles;
  for (int round = 0; round < 50; ++round) {
    const bool bByHandle = round % 2 == 1;
    if (bByHandle) {
      handles.Add(FakeHandle(round), new CRequestBlock);
    } else {
      handles.EnterCallback();
    }
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = handles.WaitIdle(kLongMs) ? 1 : 0; });
    if (bByHandle) {
      handles.Closed(FakeHandle(round));
    } else {
      handles.LeaveCallback();
    }
    waiter.join();
    ASSERT_EQ(result.load(), 1) << "round " << round;
  }
}

// A callback that begins while a waiter is woken keeps the waiter waiting.
TEST(ClosingHandlesTest, AWaiterDoesNotEndWhileANewCallbackRuns) {
  CClosingHandles handles;
  handles.EnterCallback();
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = handles.WaitIdle(kLongMs) ? 1 : 0; });
  for (int n = 0; n < 100; ++n) {
    handles.EnterCallback();  // the next one in before the previous is out
    handles.LeaveCallback();
  }
  EXPECT_EQ(result.load(), -1);
  handles.LeaveCallback();
  waiter.join();
  EXPECT_EQ(result.load(), 1);
}

}  // namespace
