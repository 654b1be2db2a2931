// Where a Start's run is done: a task without cache keys runs on the
// caller's thread unless a request of it waits for the worker, which then
// comes first; a task with cache keys runs on the worker, which reads its
// file. Each run still ends with one report.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ScheduleTestUtil.h"

namespace tasktest {
namespace {

// The task id of the notice that holds the worker (no task has it).
constexpr long kHoldId = 0x7ffffff1;

// A second sink: holds the worker inside the hold notice until released,
// and may start a task from inside its first report of that task.
class HookSink : public DORevEdo::IQKCmdServiceEvent {
 public:
  virtual ~HookSink() = default;
  void OnCmdResult(long nTaskId, long, long, long) override { OnReport(nTaskId); }
  void OnCmdStatus(long nTaskId, long, const CString&) override {
    if (nTaskId == kHoldId) {
      m_held.Open();
      m_release.Wait();
      return;
    }
    OnReport(nTaskId);
  }
  void StartOnFirstReport(DORevEdo::CCmdTask* pTask) { m_pRestart = pTask; }
  bool WaitHeld() { return m_held.Wait(); }
  void Release() { m_release.Open(); }
  bool StartedFromInside() const { return m_bStarted.load(); }

 private:
  // A one-shot flag with a deadline.
  class Flag {
   public:
    void Open() {
      std::lock_guard<std::mutex> lock(m_mx);
      m_bOpen = true;
      m_cv.notify_all();
    }
    bool Wait() {
      std::unique_lock<std::mutex> lock(m_mx);
      return m_cv.wait_for(lock, kDeadline, [this] { return m_bOpen; });
    }

   private:
    std::mutex m_mx;
    std::condition_variable m_cv;
    bool m_bOpen = false;
  };

  void OnReport(long nTaskId) {
    DORevEdo::CCmdTask* pTask = m_pRestart.load();
    if (pTask == nullptr || pTask->GetTaskId() != nTaskId) return;
    m_pRestart = nullptr;
    m_bStarted = pTask->Start() != FALSE;
  }

  Flag m_held;
  Flag m_release;
  std::atomic<DORevEdo::CCmdTask*> m_pRestart{nullptr};
  std::atomic<bool> m_bStarted{false};
};

class StartPathTest : public ScheduleTest {
 protected:
  void SetUp() override {
    ScheduleTest::SetUp();
    m_svc.AddEventSink(&m_hooks);
  }
  void TearDown() override {
    m_hooks.Release();
    m_svc.RemoveEventSink(&m_hooks);
    ScheduleTest::TearDown();
  }
  // Keeps the worker inside a notice until m_hooks.Release().
  void HoldWorker() {
    m_svc.FireStatus(kHoldId, 0, CString(), FALSE);
    ASSERT_TRUE(m_hooks.WaitHeld());
    m_nHolds = 1;
  }
  // Waits for n reports of tasks.
  bool WaitForReports(size_t n) { return m_sink.WaitForCount(n + m_nHolds); }
  // Every report of a task, once all that was queued has been delivered.
  std::vector<Event> TaskReports() {
    std::vector<Event> out;
    for (const Event& event : Settled()) {
      if (event.nTaskId != kHoldId) out.push_back(event);
    }
    return out;
  }
  HookSink m_hooks;
  size_t m_nHolds = 0;
};

// A Cancel queued for the worker, then a Start: the Cancel closes the run
// under way, and the Start's run comes after it instead of being swallowed
// by it.
TEST_F(StartPathTest, ACancelQueuedBeforeAStartClosesOnlyTheEarlierRun) {
  m_server.Hold();
  m_server.SetAnswer([](int n) { return Part(n); });
  DORevEdo::CCmdTask* pTask = BodyTask(DORevEdo::CMD_RUN_ONCE);
  ASSERT_TRUE(pTask->Start());
  ASSERT_TRUE(m_server.WaitForRequests(1));
  HoldWorker();  // the Cancel stays queued while the Start comes
  pTask->Cancel();
  ASSERT_TRUE(pTask->Start());
  m_hooks.Release();
  ASSERT_TRUE(m_server.WaitForRequests(2));  // once the first run is closed
  m_server.Release();
  ASSERT_TRUE(WaitForReports(1));
  const std::vector<Event> events = TaskReports();
  ASSERT_EQ(1u, events.size()) << "the cancelled run reports nothing, the new one once";
  EXPECT_FALSE(events[0].bStatus);
  EXPECT_EQ(1, events[0].nA);
  EXPECT_EQ(1, events[0].nC);
}

// Without cache keys a Start sends while the worker is busy; with them its
// file is read on the worker, after what the worker was doing: the file as
// it is then is what the task reports.
TEST_F(StartPathTest, OnlyATaskWithoutCacheKeysRunsOnTheCallersThread) {
  m_server.SetAnswer([](int n) { return Part(n); });
  const auto file = [this](const char* pszData) {
    return CacheFileBytes(Now() + 600, 0, 1, {{1, pszData}});
  };
  WriteFileBytes(CacheFile(), file("before"));
  DORevEdo::CCmdTask* pKeyless = BodyTask(DORevEdo::CMD_RUN_ONCE);
  DORevEdo::CCmdTask* pCached = BodyTask(DORevEdo::CMD_RUN_ONCE, 0, "key");
  HoldWorker();
  ASSERT_TRUE(pKeyless->Start());
  EXPECT_TRUE(m_server.WaitForRequests(1)) << "the keyless task waited for the worker";
  ASSERT_TRUE(pCached->Start());
  WriteFileBytes(CacheFile(), file("after"));
  m_hooks.Release();
  ASSERT_TRUE(WaitForReports(2));

  BYTE* pData = nullptr;
  UINT nLength = 0;
  ASSERT_TRUE(pCached->GetData(1, &pData, &nLength, FALSE));
  EXPECT_EQ("after", std::string(reinterpret_cast<const char*>(pData), nLength));
  delete[] pData;
  EXPECT_EQ(1u, m_server.Requests().size()) << "the cached answer was asked for";
}

// A Start from inside the sink, on the worker that delivers the task's
// report, runs the task once more and reports once more.
TEST_F(StartPathTest, AStartFromInsideASinkCallbackRunsOnceMore) {
  m_server.SetAnswer([](int n) { return Part(n); });
  DORevEdo::CCmdTask* pTask = BodyTask(DORevEdo::CMD_RUN_ONCE);
  m_hooks.StartOnFirstReport(pTask);
  ASSERT_TRUE(pTask->Start());
  ASSERT_TRUE(WaitForReports(2));
  ASSERT_TRUE(m_server.WaitForRequests(2));
  EXPECT_TRUE(m_hooks.StartedFromInside());
  const std::vector<Event> events = TaskReports();
  ASSERT_EQ(2u, events.size());
  for (const Event& event : events) {
    EXPECT_FALSE(event.bStatus);
    EXPECT_EQ(1, event.nC);
  }
}

}  // namespace
}  // namespace tasktest
