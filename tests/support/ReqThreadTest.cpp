#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "SyncTestUtil.h"
#include "support/ReqQueue.h"
#include "support/ReqThread.h"

namespace {

using synctest::Flag;

// Shared record of what happened, in order: "req 1", "del 1", "end", ...
class Journal {
 public:
  void Add(const std::string& s) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.push_back(s);
  }
  // Returns a copy made under the mutex, so the caller can compare it without holding the lock.
  std::vector<std::string> Entries() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_entries;
};

// What an item asks the runnable to do.
enum class Action { kReturn, kFail, kThrowAfx, kThrowOther, kBlock };

// The destructor writes to the journal, which makes deletion visible in the expected lists. The
// journal must therefore outlive its items, including those a queue deletes in its own destructor.
class Item : public CObject {
 public:
  Item(Journal* pJournal, int nId, Action action = Action::kReturn)
      : m_nId(nId), m_action(action), m_pJournal(pJournal) {}
  ~Item() override { m_pJournal->Add("del " + std::to_string(m_nId)); }
  int m_nId;
  Action m_action;

 private:
  Journal* m_pJournal;
};

class Runnable : public IReqThreadRunnable {
 public:
  Runnable(CReqQueue* pQueue, Journal* pJournal) : journal(*pJournal), m_pQueue(pQueue) {}
  virtual ~Runnable() = default;

  // The pointer and the status are set independently, so a test can return a failure with a valid
  // queue or success with a null one.
  HRESULT GetReqQueue(CReqQueue** ppQueue) override {
    *ppQueue = m_pQueue;
    return m_hrQueue;
  }
  HRESULT OnReqThreadBegin() override {
    journal.Add("begin");
    began.Set();
    return m_hrBegin;
  }
  // Does not delete the request: the "del" entry that follows comes from the thread's own
  // deletion. The cast holds because the tests push nothing but Items.
  HRESULT OnRequest(CObject* pRequest) override {
    Item* pItem = static_cast<Item*>(pRequest);
    journal.Add("req " + std::to_string(pItem->m_nId));
    switch (pItem->m_action) {
      case Action::kFail:
        return E_FAIL;
      case Action::kThrowAfx:
        // Throws and does not return, so control does not run on into the next case.
        AfxThrowInvalidArgException();
      case Action::kThrowOther:
        throw std::string("thrown");
      case Action::kBlock:
        blocked.Set();
        unblock.Wait();
        return S_OK;
      case Action::kReturn:
        break;
    }
    // Set while the item still exists, so its "del" entry may come later than the signal. Items
    // that fail, throw or block leave before this line and do not signal.
    if (pItem->m_nId == m_nSignalAt) reached.Set();
    return S_OK;
  }
  HRESULT OnReqThreadEnd() override {
    journal.Add("end");
    ended.Set();
    return S_OK;
  }

  Journal& journal;
  Flag began, blocked, unblock, reached, ended;
  HRESULT m_hrQueue = S_OK;
  HRESULT m_hrBegin = S_OK;
  // -1 matches none of the ids in use, so reached stays unset unless a test picks an item.
  int m_nSignalAt = -1;

 private:
  CReqQueue* m_pQueue;
};

TEST(ReqQueueTest, PopAndOwnership) {
  Journal journal;
  {
    CReqQueue queue;
    // Starts out non-null so that the check below proves Pop() wrote null on an empty queue; the
    // pointer is not dereferenced.
    CObject* pOut = reinterpret_cast<CObject*>(&journal);
    EXPECT_FALSE(queue.Pop(&pOut));
    EXPECT_EQ(pOut, nullptr);
    EXPECT_FALSE(queue.Push(nullptr));  // a null entry would strand what follows it
    EXPECT_EQ(queue.GetCount(), 0);

    EXPECT_TRUE(queue.Push(new Item(&journal, 1)));
    EXPECT_TRUE(queue.Push(new Item(&journal, 2)));
    EXPECT_TRUE(queue.Push(new Item(&journal, 3)));
    EXPECT_EQ(queue.GetCount(), 3);
    ASSERT_TRUE(queue.Pop(&pOut));
    EXPECT_EQ(static_cast<Item*>(pOut)->m_nId, 1);  // oldest first
    // Pop() hands the item over to the caller, while Clear() below deletes the two still queued.
    delete pOut;
    queue.Clear();
    EXPECT_EQ(queue.GetCount(), 0);
    EXPECT_TRUE(queue.Push(new Item(&journal, 4)));
  }  // the destructor deletes what is left
  EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"del 1", "del 2", "del 3", "del 4"}));
}

TEST(ReqThreadTest, ItemsAreHandledInPushOrderEachDeletedAfterItsRequest) {
  Journal journal;
  CReqQueue queue;
  Runnable runnable(&queue, &journal);
  runnable.m_nSignalAt = 4;
  CReqThread thread(&runnable);
  ASSERT_TRUE(thread.Start());
  queue.Push(new Item(&journal, 1, Action::kBlock));
  ASSERT_TRUE(runnable.blocked.Wait());
  for (int i = 2; i <= 4; ++i) queue.Push(new Item(&journal, i));  // worker busy
  runnable.unblock.Set();
  ASSERT_TRUE(runnable.reached.Wait());
  // A stop overtakes waiting items, hence the wait for item 4 first. Stop() then waits for the
  // worker, after which "del 4" and "end" are in the journal.
  thread.Stop();
  EXPECT_EQ(journal.Entries(),
            (std::vector<std::string>{"begin", "req 1", "del 1", "req 2", "del 2", "req 3", "del 3",
                                      "req 4", "del 4", "end"}));
}

TEST(ReqThreadTest, StopWinsOverWaitingItems) {
  Journal journal;
  CReqQueue queue;
  Runnable runnable(&queue, &journal);
  {
    CReqThread thread(&runnable);
    ASSERT_TRUE(thread.Start());
    queue.Push(new Item(&journal, 1, Action::kBlock));
    ASSERT_TRUE(runnable.blocked.Wait());
    queue.Push(new Item(&journal, 2));
    queue.Push(new Item(&journal, 3));
    // The stop must be signalled before item 1 is unblocked, or the worker could take item 2
    // first. SignalStop() is used because Stop() would wait for a worker that this thread has yet
    // to unblock.
    thread.SignalStop();
    runnable.unblock.Set();
    ASSERT_TRUE(runnable.ended.Wait());
  }                                // the destructor stops (and waits for) the thread
  EXPECT_EQ(queue.GetCount(), 2);  // left for the queue's owner
  queue.Clear();
  EXPECT_EQ(journal.Entries(),
            (std::vector<std::string>{"begin", "req 1", "del 1", "end", "del 2", "del 3"}));
}

// A push onto a queue that holds items does not signal: whatever a worker
// finds queued when it begins, or left behind by a stopped one, it takes
// without a further push.
TEST(ReqThreadTest, AWorkerTakesItemsQueuedBeforeItBegan) {
  Journal journal;
  CReqQueue queue;
  Runnable runnable(&queue, &journal);
  {
    CReqThread first(&runnable);
    ASSERT_TRUE(first.Start());
    queue.Push(new Item(&journal, 1, Action::kBlock));
    ASSERT_TRUE(runnable.blocked.Wait());
    queue.Push(new Item(&journal, 2));
    queue.Push(new Item(&journal, 3));
    first.SignalStop();
    runnable.unblock.Set();
    ASSERT_TRUE(runnable.ended.Wait());
  }
  ASSERT_EQ(queue.GetCount(), 2);
  runnable.ended.Reset();
  runnable.m_nSignalAt = 3;
  CReqThread second(&runnable);
  ASSERT_TRUE(second.Start());
  ASSERT_TRUE(runnable.reached.Wait());
  second.Stop();
  EXPECT_EQ(journal.Entries(),
            (std::vector<std::string>{"begin", "req 1", "del 1", "end", "begin", "req 2", "del 2",
                                      "req 3", "del 3", "end"}));
}

TEST(ReqThreadTest, NegativeStatusEndsTheWorkerAfterThatItem) {
  Journal journal;
  CReqQueue queue;
  Runnable runnable(&queue, &journal);
  CReqThread thread(&runnable);
  ASSERT_TRUE(thread.Start());
  queue.Push(new Item(&journal, 1, Action::kBlock));
  ASSERT_TRUE(runnable.blocked.Wait());
  queue.Push(new Item(&journal, 2, Action::kFail));
  queue.Push(new Item(&journal, 3));
  runnable.unblock.Set();
  ASSERT_TRUE(runnable.ended.Wait());
  // Item 2 was taken and deleted despite its failure, and item 3 was left. The queue's destructor
  // deletes item 3 after the comparison below, so "del 3" is not expected.
  EXPECT_EQ(queue.GetCount(), 1);
  thread.Stop();
  EXPECT_EQ(journal.Entries(),
            (std::vector<std::string>{"begin", "req 1", "del 1", "req 2", "del 2", "end"}));
}

TEST(ReqThreadTest, ExceptionsFromARequestAreSwallowed) {
  Journal journal;
  CReqQueue queue;
  Runnable runnable(&queue, &journal);
  runnable.m_nSignalAt = 3;
  CReqThread thread(&runnable);
  ASSERT_TRUE(thread.Start());
  queue.Push(new Item(&journal, 1, Action::kThrowAfx));
  queue.Push(new Item(&journal, 2, Action::kThrowOther));
  queue.Push(new Item(&journal, 3));
  ASSERT_TRUE(runnable.reached.Wait());
  thread.Stop();
  // Items 1 and 2 have their "del" entries although OnRequest threw, so deletion does not depend
  // on a normal return.
  EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"begin", "req 1", "del 1", "req 2",
                                                         "del 2", "req 3", "del 3", "end"}));
}

TEST(ReqThreadTest, FailingStartCallbacksEndTheThreadQuietly) {
  struct Case {
    HRESULT hrQueue;
    bool bNullQueue;
    HRESULT hrBegin;
    std::vector<std::string> expected;
  };
  // The first two rows end before OnReqThreadBegin is called. The third reaches "begin", but a
  // begin that fails is not paired with an "end".
  const Case cases[] = {
      {E_FAIL, false, S_OK, {}},
      {S_OK, true, S_OK, {}},
      {S_OK, false, E_FAIL, {"begin"}},
  };
  for (const Case& c : cases) {
    Journal journal;
    CReqQueue queue;
    Runnable runnable(c.bNullQueue ? nullptr : &queue, &journal);
    runnable.m_hrQueue = c.hrQueue;
    runnable.m_hrBegin = c.hrBegin;
    CReqThread thread(&runnable);
    // Start() succeeds in each case: the callbacks' failures do not show in its result.
    ASSERT_TRUE(thread.Start());
    queue.Push(new Item(&journal, 1));
    thread.Stop();  // the thread has ended, or ends, by itself
    std::vector<std::string> expected = c.expected;
    if (!c.bNullQueue) {
      EXPECT_EQ(queue.GetCount(), 1);
    }
    EXPECT_EQ(journal.Entries(), expected);
  }
}

TEST(ReqThreadTest, StartTwiceRunsOneThreadAndStopTwiceIsHarmless) {
  Journal journal;
  CReqQueue queue;
  Runnable runnable(&queue, &journal);
  runnable.m_nSignalAt = 1;
  CReqThread thread(&runnable);
  thread.Stop();  // idle
  ASSERT_TRUE(thread.Start());
  // Succeeds without a second worker, which would have put another "begin" in the journal.
  ASSERT_TRUE(thread.Start());
  queue.Push(new Item(&journal, 1));
  ASSERT_TRUE(runnable.reached.Wait());
  thread.Stop();
  thread.Stop();
  EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"begin", "req 1", "del 1", "end"}));
}

}  // namespace
