#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "svc/SvcTestUtil.h"
#include "svc/TaskSerials.h"
#include "svc/UINotifier.h"

using DORevEdo::NotifyRecord;
using svctest::MessageWindow;

constexpr UINT kHostMessage = WM_USER + 1;

namespace {

struct Taken {
  std::unique_ptr<unsigned char[]> pRecord;
  CString strText;
  const NotifyRecord* Rec() const { return reinterpret_cast<const NotifyRecord*>(pRecord.get()); }
};

// The host's window procedure: answers every channel message waiting for
// the window, including those posted while it runs (a record not handed
// out stays in the list as a null record), and takes the rest.
std::vector<Taken> Pump(CUINotifier& channel, HWND hWnd, std::vector<MSG>* pOthers = nullptr);

Taken Take(CUINotifier& channel, int nSize, const char* pszTextBefore = "unchanged") {
  Taken t;
  t.strText = pszTextBefore;
  unsigned char* p = reinterpret_cast<unsigned char*>(1);  // must be overwritten
  channel.GetNotify(nSize, &p, t.strText);
  t.pRecord.reset(p);
  return t;
}

std::vector<Taken> Pump(CUINotifier& channel, HWND hWnd, std::vector<MSG>* pOthers) {
  std::vector<Taken> taken;
  MSG msg;
  while (PeekMessageA(&msg, hWnd, 0, 0, PM_REMOVE)) {
    if (msg.message != WM_CMDSVC_NOTIFY) {
      if (pOthers != nullptr) pOthers->push_back(msg);
      continue;
    }
    Taken t = Take(channel, static_cast<int>(msg.lParam));
    if (t.pRecord != nullptr) {
      EXPECT_EQ(t.Rec()->nType, static_cast<int>(msg.wParam));
    }
    taken.push_back(std::move(t));
  }
  return taken;
}

class UINotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(m_window.Get(), nullptr);
    ASSERT_TRUE(m_channel.Init(m_window.Get()));
  }

  MessageWindow m_window;
  CUINotifier m_channel;
};

TEST_F(UINotifierTest, ResultAndStatusRecordsRoundTrip) {
  ASSERT_TRUE(m_channel.PostResult(7, 1, 3, 0));
  EXPECT_EQ(m_channel.GetPendingSize(), 24u);
  ASSERT_TRUE(m_channel.PostStatus(7, 500, "abc"));
  EXPECT_EQ(m_channel.GetPendingSize(), 24u + 23u);
  ASSERT_TRUE(m_channel.PostStatus(8, 304, ""));
  EXPECT_EQ(m_channel.GetPendingSize(), 24u + 23u + 20u);

  const auto msgs = m_window.Drain();
  ASSERT_EQ(msgs.size(), 3u);
  const struct {
    WPARAM wParam;
    LPARAM lParam;
  } expectedMsgs[] = {{0, 24}, {1, 20}, {1, 20}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(msgs[i].message, static_cast<UINT>(WM_CMDSVC_NOTIFY));
    EXPECT_EQ(msgs[i].wParam, expectedMsgs[i].wParam);
    EXPECT_EQ(msgs[i].lParam, expectedMsgs[i].lParam);
  }

  Taken r = Take(m_channel, 24);
  ASSERT_NE(r.pRecord, nullptr);
  const int expectedResult[] = {7, 0, 24, 1, 3, 0};
  EXPECT_EQ(std::memcmp(r.pRecord.get(), expectedResult, sizeof(expectedResult)), 0);
  EXPECT_STREQ(r.strText, "unchanged");

  Taken s = Take(m_channel, 20);
  ASSERT_NE(s.pRecord, nullptr);
  const int expectedStatus[] = {7, 1, 20, 500, 3};
  EXPECT_EQ(std::memcmp(s.pRecord.get(), expectedStatus, sizeof(expectedStatus)), 0);
  EXPECT_EQ(s.Rec()->bComplete, 0);  // the buffer holds a whole record, zeroed behind the header
  EXPECT_STREQ(s.strText, "abc");

  Taken e = Take(m_channel, 20);
  ASSERT_NE(e.pRecord, nullptr);
  EXPECT_EQ(e.Rec()->nCode, 304);
  EXPECT_STREQ(e.strText, "");
  EXPECT_EQ(m_channel.GetPendingSize(), 0u);
}

TEST_F(UINotifierTest, RecordAcrossTheEndOfTheRingIsReadWhole) {
  // Move both positions close to the end of the array, then write across it.
  const UINT nCap = m_channel.GetCapacity();
  const std::string strFill(nCap - 20 - 10, 'f');
  ASSERT_TRUE(m_channel.PostStatus(1, 500, strFill.c_str()));
  ASSERT_STREQ(Take(m_channel, 20).strText, strFill.c_str());
  const std::string strWrap(40, 'w');
  ASSERT_TRUE(m_channel.PostStatus(2, 500, (strWrap + "end").c_str()));
  ASSERT_TRUE(m_channel.PostResult(3, 4, 5, 1));
  Taken s = Take(m_channel, 20);
  ASSERT_NE(s.pRecord, nullptr);
  EXPECT_EQ(s.Rec()->nTaskId, 2);
  EXPECT_STREQ(s.strText, (strWrap + "end").c_str());
  Taken r = Take(m_channel, 24);
  ASSERT_NE(r.pRecord, nullptr);
  EXPECT_EQ(r.Rec()->nTaskId, 3);
  EXPECT_EQ(r.Rec()->bComplete, 1);
  EXPECT_EQ(m_window.Drain().size(), 3u);
}

// Every call stands for one message: a size that is not the waiting
// record's hands out nothing but takes that record out all the same, so
// that the next call with the right size finds its own record.
TEST_F(UINotifierTest, WrongSizeDropsTheWaitingRecordAndKeepsTheChannelInStep) {
  EXPECT_EQ(Take(m_channel, 24).pRecord, nullptr);  // nothing waits
  EXPECT_EQ(Take(m_channel, 20).pRecord, nullptr);

  for (int nSize : {20, 0, -1, 7, 23, 25, 1 << 30}) {
    SCOPED_TRACE(nSize);
    ASSERT_TRUE(m_channel.PostResult(1, 1, 2, 0));
    ASSERT_TRUE(m_channel.PostStatus(2, 500, "after"));
    Taken t = Take(m_channel, nSize);
    EXPECT_EQ(t.pRecord, nullptr);
    EXPECT_STREQ(t.strText, "unchanged");
    EXPECT_EQ(m_channel.GetPendingSize(), 20u + 5u);
    Taken s = Take(m_channel, 20);
    ASSERT_NE(s.pRecord, nullptr);
    EXPECT_EQ(s.Rec()->nTaskId, 2);
    EXPECT_STREQ(s.strText, "after");
  }

  // A status header with enough text behind it to look like a result goes
  // whole, text included.
  for (int nSize : {24, 0}) {
    SCOPED_TRACE(nSize);
    ASSERT_TRUE(m_channel.PostStatus(3, 500, "long enough to pass for a result"));
    ASSERT_TRUE(m_channel.PostResult(4, 2, 2, 1));
    EXPECT_EQ(Take(m_channel, nSize).pRecord, nullptr);
    EXPECT_EQ(m_channel.GetPendingSize(), 24u);
    Taken r = Take(m_channel, 24);
    ASSERT_NE(r.pRecord, nullptr);
    EXPECT_EQ(r.Rec()->nTaskId, 4);
    EXPECT_EQ(r.Rec()->bComplete, 1);
  }
  EXPECT_EQ(m_channel.GetPendingSize(), 0u);

  CString strText;
  m_channel.GetNotify(24, nullptr, strText);  // no out pointer: nothing to do
}

// A destroyed window makes PostMessageA fail: the record must not stay in
// the ring without its message, or every later read would be shifted.
TEST_F(UINotifierTest, FailedPostLeavesNoRecordBehind) {
  m_window.Destroy();
  EXPECT_FALSE(m_channel.PostResult(1, 1, 1, 1));
  EXPECT_FALSE(m_channel.PostStatus(1, 500, "lost"));
  EXPECT_EQ(m_channel.GetPendingSize(), 0u);
  EXPECT_EQ(Take(m_channel, 24).pRecord, nullptr);

  MessageWindow next;
  ASSERT_TRUE(m_channel.Init(next.Get()));
  ASSERT_TRUE(m_channel.PostResult(9, 2, 2, 1));
  ASSERT_EQ(next.Drain().size(), 1u);
  Taken r = Take(m_channel, 24);
  ASSERT_NE(r.pRecord, nullptr);
  EXPECT_EQ(r.Rec()->nTaskId, 9);
  EXPECT_EQ(m_channel.GetPendingSize(), 0u);
}

TEST(UINotifierWithoutWindowTest, PostsNothing) {
  CUINotifier channel;
  ASSERT_TRUE(channel.Init(nullptr));
  EXPECT_FALSE(channel.PostResult(1, 1, 1, 1));
  EXPECT_EQ(channel.GetPendingSize(), 0u);
}

// A record larger than the free space makes the ring grow; the records
// already waiting keep their order and their bytes.
TEST_F(UINotifierTest, RingGrowsForARecordThatDoesNotFit) {
  const UINT nCap = m_channel.GetCapacity();
  ASSERT_TRUE(m_channel.PostResult(1, 1, 2, 0));
  const std::string strBig(nCap, 'B');
  ASSERT_TRUE(m_channel.PostStatus(2, 500, strBig.c_str()));
  EXPECT_GT(m_channel.GetCapacity(), nCap);
  ASSERT_TRUE(m_channel.PostResult(3, 2, 2, 1));
  ASSERT_EQ(m_window.Drain().size(), 3u);
  EXPECT_EQ(Take(m_channel, 24).Rec()->nTaskId, 1);
  Taken s = Take(m_channel, 20);
  ASSERT_NE(s.pRecord, nullptr);
  EXPECT_EQ(s.strText.GetLength(), static_cast<int>(strBig.size()));
  EXPECT_STREQ(s.strText, strBig.c_str());
  EXPECT_EQ(Take(m_channel, 24).Rec()->nTaskId, 3);
}

// At its bound the channel drops whole records: every message still finds
// exactly its own record, and the channel works on once drained.
TEST(UINotifierFullTest, DropsWholeRecordsAtItsBoundAndKeepsItsFraming) {
  MessageWindow window;
  CUINotifier channel(CUINotifier::kInitialCapacity);  // no room to grow
  ASSERT_TRUE(channel.Init(window.Get()));
  const std::string strText(1000, 't');
  int nAccepted = 0;
  int nDropped = 0;
  for (int i = 0; i < 400; ++i) {
    if (channel.PostStatus(1, i, strText.c_str())) {
      ASSERT_EQ(nDropped, 0) << "a record was taken after one was dropped";
      ++nAccepted;
    } else {
      ++nDropped;
    }
  }
  ASSERT_GT(nDropped, 0);
  EXPECT_EQ(nAccepted, static_cast<int>((CUINotifier::kInitialCapacity - 1) / 1020));
  EXPECT_FALSE(channel.PostStatus(1, -1, std::string(0x500000, 'x').c_str()));
  // A result still fits in the space a 1020-byte record could not use.
  EXPECT_TRUE(channel.PostResult(2, 1, 1, 1));

  const auto msgs = window.Drain();
  ASSERT_EQ(msgs.size(), static_cast<size_t>(nAccepted + 1));
  for (int i = 0; i < nAccepted; ++i) {
    ASSERT_EQ(msgs[i].lParam, 20);
    Taken s = Take(channel, static_cast<int>(msgs[i].lParam));
    ASSERT_NE(s.pRecord, nullptr) << i;
    EXPECT_EQ(s.Rec()->nCode, i);
    EXPECT_EQ(s.strText.GetLength(), 1000);
  }
  ASSERT_EQ(msgs.back().lParam, 24);
  EXPECT_EQ(Take(channel, 24).Rec()->nTaskId, 2);
  // Once the host took records, the task whose records were dropped gets
  // one status 500 in their place.
  const auto lost = window.Drain();
  ASSERT_EQ(lost.size(), 1u);
  Taken n = Take(channel, static_cast<int>(lost[0].lParam));
  ASSERT_NE(n.pRecord, nullptr);
  EXPECT_EQ(n.Rec()->nTaskId, 1);
  EXPECT_EQ(n.Rec()->nCode, 500);
  EXPECT_STREQ(n.strText, CUINotifier::kLostText);
  EXPECT_EQ(channel.GetPendingSize(), 0u);

  ASSERT_TRUE(channel.PostStatus(3, 7, strText.c_str()));
  ASSERT_EQ(window.Drain().size(), 1u);
  EXPECT_EQ(Take(channel, 20).Rec()->nCode, 7);
}

// A batch of results that meets the bound: the records that fit go in, each
// with its own message and in order, and the rest of the batch is dropped
// as one loss, for which the task gets its one status 500.
TEST(UINotifierFullTest, BatchOfResultsStopsAtTheBoundAsOneLoss) {
  MessageWindow window;
  CUINotifier channel(CUINotifier::kInitialCapacity);  // no room to grow
  ASSERT_TRUE(channel.Init(window.Get()));
  const std::string strText(1000, 't');
  const UINT nFillers = (CUINotifier::kInitialCapacity - 1) / 1020;
  for (UINT i = 0; i < nFillers; ++i) ASSERT_TRUE(channel.PostStatus(1, 0, strText.c_str()));
  const size_t nFit = (CUINotifier::kInitialCapacity - 1 - nFillers * 1020) / 24;
  ASSERT_GT(nFit, 0u);

  std::vector<DORevEdo::PartReport> reports;
  for (long n = 1; n <= static_cast<long>(nFit) + 5; ++n) reports.push_back({n, 99, 0});
  EXPECT_EQ(channel.PostResults(2, CTaskSerials::kNone, reports.data(), reports.size()), nFit);
  // The task is losing now: a batch after it adds nothing either.
  EXPECT_EQ(channel.PostResults(2, CTaskSerials::kNone, reports.data(), 1), 0u);

  const auto msgs = window.Drain();
  ASSERT_EQ(msgs.size(), nFillers + nFit);
  for (UINT i = 0; i < nFillers; ++i) ASSERT_NE(Take(channel, 20).pRecord, nullptr);
  for (size_t i = 0; i < nFit; ++i) {
    ASSERT_EQ(msgs[nFillers + i].lParam, 24);
    Taken r = Take(channel, 24);
    ASSERT_NE(r.pRecord, nullptr);
    EXPECT_EQ(r.Rec()->nTaskId, 2);
    EXPECT_EQ(r.Rec()->nSeqNo, static_cast<int>(i + 1));
  }
  const auto lost = window.Drain();
  ASSERT_EQ(lost.size(), 1u);
  Taken n = Take(channel, static_cast<int>(lost[0].lParam));
  ASSERT_NE(n.pRecord, nullptr);
  EXPECT_EQ(n.Rec()->nTaskId, 2);
  EXPECT_EQ(n.Rec()->nCode, 500);
  EXPECT_EQ(channel.GetPendingSize(), 0u);

  EXPECT_EQ(channel.PostResults(2, CTaskSerials::kNone, reports.data(), 2), 2u);
  EXPECT_EQ(window.Drain().size(), 2u);
}

// Writers on several threads: each record stays whole and in its own
// message, and each writer's records arrive in its order.
TEST_F(UINotifierTest, ConcurrentWritersNeverInterleaveRecords) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([this, t] {
      for (int i = 0; i < kPerThread; ++i) {
        if (i % 2 == 0) {
          m_channel.PostResult(t, i, kPerThread, 0);
        } else {
          m_channel.PostStatus(t, i, std::string(static_cast<size_t>(i % 50), 'a' + t).c_str());
        }
      }
    });
  }
  for (auto& w : writers) w.join();
  const auto msgs = m_window.Drain();
  ASSERT_EQ(msgs.size(), static_cast<size_t>(kThreads * kPerThread));
  int next[kThreads] = {};
  for (const MSG& m : msgs) {
    Taken t = Take(m_channel, static_cast<int>(m.lParam));
    ASSERT_NE(t.pRecord, nullptr);
    const NotifyRecord* rec = t.Rec();
    ASSERT_GE(rec->nTaskId, 0);
    ASSERT_LT(rec->nTaskId, kThreads);
    EXPECT_EQ(rec->nType, static_cast<int>(m.wParam));
    EXPECT_EQ(rec->nSeqNo, next[rec->nTaskId]++);
    if (rec->nType == 1) {
      EXPECT_EQ(t.strText.GetLength(), rec->nCode % 50);
      if (t.strText.GetLength() > 0) {
        EXPECT_EQ(t.strText[0], 'a' + rec->nTaskId);
      }
    }
  }
  EXPECT_EQ(m_channel.GetPendingSize(), 0u);
}

// A host that does not pump while a long answer comes in: more records than
// its message queue takes must all reach it, in order, the last one
// included.
TEST_F(UINotifierTest, HostThatDoesNotPumpGetsEveryRecordInOrder) {
  constexpr int kParts = 12000;
  for (int i = 1; i <= kParts; ++i) {
    if (i % 1000 == 0) {
      ASSERT_TRUE(m_channel.PostStatus(1, i, std::to_string(i).c_str())) << i;
    }
    ASSERT_TRUE(m_channel.PostResult(1, i, kParts, i == kParts ? 1 : 0)) << i;
  }
  const std::vector<Taken> taken = Pump(m_channel, m_window.Get());
  ASSERT_EQ(taken.size(), static_cast<size_t>(kParts + kParts / 1000));
  int nNext = 1;
  for (const Taken& t : taken) {
    ASSERT_NE(t.pRecord, nullptr);
    if (t.Rec()->nType == 1) {
      ASSERT_EQ(t.Rec()->nCode, nNext);
      EXPECT_STREQ(t.strText, std::to_string(nNext).c_str());
      continue;
    }
    ASSERT_EQ(t.Rec()->nSeqNo, nNext);
    EXPECT_EQ(t.Rec()->bComplete, nNext == kParts ? 1 : 0);
    ++nNext;
  }
  EXPECT_EQ(nNext, kParts + 1);
  EXPECT_EQ(m_channel.GetPendingSize(), 0u);
}

// The host's own messages can fill its queue while no record of the channel
// is outstanding: the record that the queue refuses waits and is posted on
// the next try, after the host's messages.
TEST_F(UINotifierTest, RecordRefusedByAFullHostQueueWaitsForRoom) {
  int nHostMessages = 0;
  while (nHostMessages < 100000 && PostMessageA(m_window.Get(), kHostMessage, 0, 0)) {
    ++nHostMessages;
  }
  if (nHostMessages == 100000) GTEST_SKIP() << "this system's message queues have no limit";
  ASSERT_TRUE(m_channel.PostResult(4, 1, 1, 1));
  EXPECT_EQ(m_channel.GetUnpostedCount(), 1u);
  std::vector<MSG> others;
  EXPECT_TRUE(Pump(m_channel, m_window.Get(), &others).empty());
  EXPECT_EQ(others.size(), static_cast<size_t>(nHostMessages));
  m_channel.PostWaiting();  // what the service's timer does every second
  const std::vector<Taken> taken = Pump(m_channel, m_window.Get());
  ASSERT_EQ(taken.size(), 1u);
  ASSERT_NE(taken[0].pRecord, nullptr);
  EXPECT_EQ(taken[0].Rec()->nTaskId, 4);
  EXPECT_EQ(taken[0].Rec()->bComplete, 1);
}

// Records of a task released before the host takes them reach no one, also
// when a new task has the same identifier; the new task's own records, and
// those of identifiers that are no task's, go through.
TEST_F(UINotifierTest, RecordsOfAReleasedTaskAreNotHandedOut) {
  CTaskSerials serials;
  m_channel.SetTaskSerials(&serials);
  const uint64_t nOldSerial = serials.Register(5);
  ASSERT_TRUE(m_channel.PostResult(5, 1, 2, 0));
  ASSERT_TRUE(m_channel.PostStatus(5, 500, "old"));
  serials.Forget(5);
  serials.Register(5);  // the successor at the same address
  ASSERT_TRUE(m_channel.PostResult(5, 2, 2, 1));
  ASSERT_TRUE(m_channel.PostResult(77, 3, 3, 1));
  // A batch carries the serial its task had when the run began.
  const DORevEdo::PartReport stale[] = {{4, 4, 0}, {5, 5, 1}};
  ASSERT_EQ(m_channel.PostResults(5, nOldSerial, stale, 2), 2u);

  const std::vector<Taken> taken = Pump(m_channel, m_window.Get());
  std::vector<std::pair<int, int>> handedOut;
  for (const Taken& t : taken) {
    if (t.pRecord != nullptr) handedOut.emplace_back(t.Rec()->nTaskId, t.Rec()->nSeqNo);
  }
  const std::vector<std::pair<int, int>> expected = {{5, 2}, {77, 3}};
  EXPECT_EQ(handedOut, expected);
  EXPECT_EQ(m_channel.GetPendingSize(), 0u);
  m_channel.SetTaskSerials(nullptr);
}

}  // namespace
