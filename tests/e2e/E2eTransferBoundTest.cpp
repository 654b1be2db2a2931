// End to end: the runs on the network at once are bounded for the process;
// the rest wait in start order, holding no thread, and every answer still
// arrives whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "ZAZadIve_c.h"
#include "e2e/E2eFixture.h"

#if defined(__linux__)
#include <filesystem>
#endif

namespace {

using namespace e2e;

#if defined(__linux__)
long ProcessThreads() {
  long n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++n;
  }
  return n;
}
#endif

// A sink that counts the process's threads at every report: each report is
// a moment at which runs are under way and others wait.
class ThreadSampler : public IQKCmdServiceEvent {
 public:
  virtual ~ThreadSampler() = default;
  void OnCmdResult(long, long, long, long) override { Sample(); }
  void OnCmdStatus(long, long, const CString&) override { Sample(); }
  long Peak() const { return m_nPeak.load(); }
  long Samples() const { return m_nSamples.load(); }

 private:
  void Sample() {
#if defined(__linux__)
    const long n = ProcessThreads();
    long peak = m_nPeak.load();
    while (n > peak && !m_nPeak.compare_exchange_weak(peak, n)) {
    }
    ++m_nSamples;
#endif
  }
  std::atomic<long> m_nPeak{0};
  std::atomic<long> m_nSamples{0};
};

class E2eTransferBoundTest : public E2eTest {
 protected:
  void TearDown() override {
    // Before the sampler goes, whatever way the test ended.
    if (m_pService != nullptr) m_pService->RemoveEventSink(&m_sampler);
    zaz_set_max_transfers(64);
    E2eTest::TearDown();
  }
  ThreadSampler m_sampler;
};

TEST_F(E2eTransferBoundTest, ThousandOnceTasksHoldFewThreadsAndEachGetsItsWholeAnswer) {
  const int kTasks = 1000;
  m_pService->AddEventSink(&m_sampler);
#if defined(__linux__)
  const long nBefore = ProcessThreads();
#endif
  std::vector<ICmdTask*> tasks;
  for (int i = 0; i < kTasks; ++i) {
    ICmdTask* pTask = NewTask("e2e", "bound", "body");
    ASSERT_NE(nullptr, pTask);
    pTask->SetCacheKey(CString(("bound-" + std::to_string(i)).c_str()));
    tasks.push_back(pTask);
  }
  for (ICmdTask* pTask : tasks) ASSERT_TRUE(pTask->Start());
  for (ICmdTask* pTask : tasks) {
    const long id = pTask->GetTaskId();
    ASSERT_TRUE(m_probe.WaitUntil(
        id,
        [](const TaskProbe::Events& events) {
          return !events.empty() && (events.back().bComplete || !events.back().bResult);
        },
        120000))
        << "task " << id << " got no whole answer";
    const TaskProbe::Events events = m_probe.Of(id);
    ASSERT_EQ(2u, events.size()) << "task " << id;
    for (size_t i = 0; i < events.size(); ++i) {
      EXPECT_TRUE(events[i].bResult);
      EXPECT_TRUE(events[i].bDataOk);
      EXPECT_EQ("bound part " + std::to_string(i + 1), events[i].data);
      EXPECT_EQ(static_cast<long>(i + 1), events[i].nSeqNo);
    }
  }
  m_pService->RemoveEventSink(&m_sampler);
#if defined(__linux__)
  ASSERT_GT(m_sampler.Samples(), 0);
  // 64 runs under way, plus the few threads of the service and the network
  // layer; a thread for every waiting run would be hundreds more.
  EXPECT_LE(m_sampler.Peak(), nBefore + 64 + 8) << "threads before: " << nBefore;
#endif
  for (ICmdTask* pTask : tasks) Release(pTask);
}

// With one run at a time: a run that waits behind a silent one and is then
// cancelled or released is never sent and reports nothing; a waiting run's
// time-out counts from its send, so one that waited longer than its
// time-out still gets its answer.
TEST_F(E2eTransferBoundTest, WaitingRunsLeaveOnCancelAndReleaseAndTimeFromTheirSend) {
  ASSERT_EQ(ZAZ_E_ARG, zaz_set_max_transfers(0));
  ASSERT_EQ(ZAZ_OK, zaz_set_max_transfers(1));
  // An answer on disk: a run of it reports from the worker thread with no
  // transfer, after every run queued before it has been handed on. The
  // file is written as the first answer ends; a run that finds it sends
  // no request.
  ICmdTask* pMarker = NewTask("e2e", "barrier", "body");
  pMarker->SetCacheKey("bound-marker");
  size_t nMarks = 0;
  for (bool bOnDisk = false; !bOnDisk;) {
    ASSERT_LT(nMarks, 20u) << "the answer never came from the disk";
    const long nSent = m_server.Count("e2e", "barrier");
    ASSERT_TRUE(pMarker->Start());
    ASSERT_TRUE(m_probe.WaitAnswers(pMarker->GetTaskId(), ++nMarks, kDeadline));
    bOnDisk = m_server.Count("e2e", "barrier") == nSent;
  }
  const long nStalled = m_server.Count("e2e", "stall-queue") + 1;
  const long nDropped = m_server.Count("e2e", "queued-dropped");
  ICmdTask* pStalled = NewTask("e2e", "stall-queue", "body");
  // Long enough that the runs behind it are still waiting when they are
  // taken out, however loaded the machine.
  pStalled->SetTimeout(5000);
  ASSERT_TRUE(pStalled->Start());
  ASSERT_EQ(nStalled, m_server.WaitFor("e2e", "stall-queue", nStalled, kDeadline));

  ICmdTask* pCancelled = NewTask("e2e", "queued-dropped", "cancelled");
  ICmdTask* pReleased = NewTask("e2e", "queued-dropped", "released");
  pCancelled->SetCacheKey("cancelled");
  pReleased->SetCacheKey("released");
  ICmdTask* pLate = NewTask("e2e", "queued", "body");
  pLate->SetTimeout(1000);
  const long idCancelled = pCancelled->GetTaskId();
  const long idReleased = pReleased->GetTaskId();
  ASSERT_TRUE(pCancelled->Start());
  ASSERT_TRUE(pReleased->Start());
  ASSERT_TRUE(pLate->Start());
  ASSERT_TRUE(pMarker->Start());
  ASSERT_TRUE(m_probe.WaitAnswers(pMarker->GetTaskId(), nMarks + 1, kDeadline));
  pCancelled->Cancel();
  Release(pReleased);

  // The silent run ends in its time-out; the late one goes out after it.
  ASSERT_TRUE(m_probe.WaitAnswers(pStalled->GetTaskId(), 1, kDeadline));
  EXPECT_EQ(500, m_probe.Of(pStalled->GetTaskId())[0].nCode);
  ASSERT_TRUE(m_probe.WaitAnswers(pLate->GetTaskId(), 1, kDeadline));
  const TaskProbe::Events late = m_probe.Of(pLate->GetTaskId());
  ASSERT_EQ(1u, late.size());
  EXPECT_TRUE(late[0].bResult);
  EXPECT_EQ("queued answer", late[0].data);

  EXPECT_EQ(nDropped, m_server.Count("e2e", "queued-dropped"));
  EXPECT_TRUE(m_probe.Of(idCancelled).empty());
  EXPECT_TRUE(m_probe.Of(idReleased).empty());
}

}  // namespace
