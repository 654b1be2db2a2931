// CRunThreadPool: a run after a run reuses its thread, concurrent runs each
// get one up to the bound and wait in order past it, and every thread ends
// at Shutdown or after its idle time.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <vector>

#include "afxmt.h"
#include "transport/RunThreadPool.h"

#if defined(__linux__)
#include <chrono>
#include <filesystem>
#include <thread>
#endif

namespace transporttest {
namespace {

const DWORD kDeadlineMs = 20000;

// One run: records its thread, says it has begun, and (if told to) holds
// its thread until released.
struct Job {
  CEvent evtBegun{FALSE, TRUE};
  CEvent evtRelease{FALSE, TRUE};
  bool bHold = false;
  DWORD nThreadId = 0;
  std::atomic<bool> bEnded{false};

  static void Run(LPVOID pParam) {
    auto* pJob = static_cast<Job*>(pParam);
    pJob->nThreadId = ::GetCurrentThreadId();
    pJob->evtBegun.SetEvent();
    if (pJob->bHold) ::WaitForSingleObject(pJob->evtRelease.m_hObject, kDeadlineMs);
    pJob->bEnded = true;
  }
  bool WaitBegun() {
    return ::WaitForSingleObject(evtBegun.m_hObject, kDeadlineMs) == WAIT_OBJECT_0;
  }
};

// Long enough that no thread ends by itself while a test runs.
const DWORD kLongIdleMs = 600000;

TEST(RunThreadPoolTest, RunsOneAfterTheOtherShareOneThread) {
  CRunThreadPool pool(kLongIdleMs);
  Job jobs[3];
  for (Job& job : jobs) {
    ASSERT_NE(0u, pool.Run(&Job::Run, &job));
    ASSERT_TRUE(job.WaitBegun());
    ASSERT_TRUE(pool.WaitForIdle(1, kDeadlineMs));
  }
  EXPECT_EQ(jobs[0].nThreadId, jobs[1].nThreadId);
  EXPECT_EQ(jobs[0].nThreadId, jobs[2].nThreadId);
  EXPECT_NE(::GetCurrentThreadId(), jobs[0].nThreadId);
  EXPECT_EQ(1, pool.GetThreadCount());
  pool.Shutdown();
  EXPECT_EQ(0, pool.GetThreadCount());
}

// Runs that hold their threads, started one after the other: each begins
// while all before it still hold theirs, so none waited for another.
TEST(RunThreadPoolTest, HeldRunsEachGetAThreadAndDelayNoOtherRun) {
  CRunThreadPool pool(kLongIdleMs);
  // A thread left idle by an earlier run is taken first, then new ones.
  Job warm;
  ASSERT_NE(0u, pool.Run(&Job::Run, &warm));
  ASSERT_TRUE(warm.WaitBegun());
  ASSERT_TRUE(pool.WaitForIdle(1, kDeadlineMs));

  const int kHeld = 24;
  std::vector<std::unique_ptr<Job>> held;
  std::set<DWORD> threads;
  for (int i = 0; i < kHeld; ++i) {
    held.push_back(std::make_unique<Job>());
    held.back()->bHold = true;
    ASSERT_NE(0u, pool.Run(&Job::Run, held.back().get()));
    ASSERT_TRUE(held.back()->WaitBegun()) << "run " << i << " waited for a held one";
    threads.insert(held.back()->nThreadId);
  }
  EXPECT_EQ(static_cast<size_t>(kHeld), threads.size());
  EXPECT_EQ(1u, threads.count(warm.nThreadId));
  EXPECT_EQ(kHeld, pool.GetThreadCount());
  EXPECT_EQ(0, pool.GetIdleCount());

  // Released, every thread is idle and takes the next runs.
  for (auto& job : held) job->evtRelease.SetEvent();
  ASSERT_TRUE(pool.WaitForIdle(kHeld, kDeadlineMs));
  Job next;
  ASSERT_NE(0u, pool.Run(&Job::Run, &next));
  ASSERT_TRUE(next.WaitBegun());
  EXPECT_EQ(1u, threads.count(next.nThreadId));
  EXPECT_EQ(kHeld, pool.GetThreadCount());
  pool.Shutdown();
  EXPECT_EQ(0, pool.GetThreadCount());
}

// Shutdown waits for a run under way; the pool works again afterwards.
TEST(RunThreadPoolTest, ShutdownWaitsForARunAndThePoolServesAgain) {
  CRunThreadPool pool(kLongIdleMs);
  Job held;
  held.bHold = true;
  ASSERT_NE(0u, pool.Run(&Job::Run, &held));
  ASSERT_TRUE(held.WaitBegun());
  struct Closer {
    CRunThreadPool* pPool;
    Job* pHeld;
    bool bEndedFirst;
    static UINT Main(LPVOID pParam) {
      auto* pCloser = static_cast<Closer*>(pParam);
      pCloser->pPool->Shutdown();
      pCloser->bEndedFirst = pCloser->pHeld->bEnded.load();
      return 0;
    }
  } closer{&pool, &held, false};
  CWinThread* pThread = AfxBeginThread(Closer::Main, &closer, THREAD_PRIORITY_NORMAL, 0, 0);
  ASSERT_NE(nullptr, pThread);
  pThread->m_bAutoDelete = FALSE;
  held.evtRelease.SetEvent();
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0),
            ::WaitForSingleObject(pThread->m_hThread, kDeadlineMs));
  delete pThread;
  EXPECT_TRUE(closer.bEndedFirst) << "Shutdown returned while a run was under way";
  EXPECT_EQ(0, pool.GetThreadCount());

  Job again;
  ASSERT_NE(0u, pool.Run(&Job::Run, &again));
  ASSERT_TRUE(again.WaitBegun());
  EXPECT_NE(held.nThreadId, again.nThreadId);
}

// Past the most runs at once, runs wait without a thread and start in the
// order they came, on the threads of runs that end; a waiting run can be
// taken out, and a raise of the bound starts waiting runs at once.
TEST(RunThreadPoolTest, RunsPastTheBoundWaitInOrderAndCanBeTakenOut) {
  CRunThreadPool pool(kLongIdleMs, 2);
  Job held[2];
  for (Job& job : held) {
    job.bHold = true;
    ASSERT_NE(0u, pool.Run(&Job::Run, &job));
    ASSERT_TRUE(job.WaitBegun());
  }
  Job waiting[4];
  CRunThreadPool::Ticket tickets[4];
  for (int i = 0; i < 4; ++i) {
    waiting[i].bHold = true;
    tickets[i] = pool.Run(&Job::Run, &waiting[i]);
    ASSERT_NE(0u, tickets[i]);
  }
  EXPECT_EQ(4, pool.GetWaitingCount());
  EXPECT_EQ(2, pool.GetThreadCount());
  EXPECT_TRUE(pool.CancelWaiting(tickets[1]));
  EXPECT_FALSE(pool.CancelWaiting(tickets[1])) << "taken out twice";
  EXPECT_EQ(3, pool.GetWaitingCount());

  // The first run's end starts the first waiting one on its thread.
  held[0].evtRelease.SetEvent();
  ASSERT_TRUE(waiting[0].WaitBegun());
  EXPECT_EQ(held[0].nThreadId, waiting[0].nThreadId);
  EXPECT_FALSE(pool.CancelWaiting(tickets[0])) << "a started run is not waiting";
  EXPECT_EQ(2, pool.GetWaitingCount());
  EXPECT_EQ(2, pool.GetThreadCount());

  // A raise starts what still waits, in order, without a run ending.
  pool.SetMaxRuns(4);
  EXPECT_EQ(4, pool.GetMaxRuns());
  ASSERT_TRUE(waiting[2].WaitBegun());
  ASSERT_TRUE(waiting[3].WaitBegun());
  EXPECT_EQ(0, pool.GetWaitingCount());
  EXPECT_EQ(4, pool.GetThreadCount());

  for (Job& job : held) job.evtRelease.SetEvent();
  for (Job& job : waiting) job.evtRelease.SetEvent();
  pool.Shutdown();
  EXPECT_FALSE(waiting[1].bEnded.load()) << "a run taken out ran";
  EXPECT_EQ(0, pool.GetThreadCount());
}

// Shutdown waits for the runs that wait as well: each of them runs.
TEST(RunThreadPoolTest, ShutdownRunsWhatWaits) {
  CRunThreadPool pool(kLongIdleMs, 1);
  Job held;
  held.bHold = true;
  ASSERT_NE(0u, pool.Run(&Job::Run, &held));
  ASSERT_TRUE(held.WaitBegun());
  Job waiting[3];
  for (Job& job : waiting) ASSERT_NE(0u, pool.Run(&Job::Run, &job));
  held.evtRelease.SetEvent();
  pool.Shutdown();
  for (Job& job : waiting) EXPECT_TRUE(job.bEnded.load());
  EXPECT_EQ(0, pool.GetThreadCount());
}

#if defined(__linux__)
size_t ProcessThreads() {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++n;
  }
  return n;
}

// A thread that has returned leaves the process's list a moment later.
bool ProcessThreadsFallTo(size_t n) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
  while (ProcessThreads() > n) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(RunThreadPoolThreadsTest, ThreadsLeaveTheProcessAtShutdownAndAfterTheirIdleTime) {
  GetRunThreadPool().Shutdown();  // its threads would end while this test counts
  {
    CRunThreadPool pool(kLongIdleMs);
    std::vector<std::unique_ptr<Job>> held;
    for (int i = 0; i < 8; ++i) {
      held.push_back(std::make_unique<Job>());
      held.back()->bHold = true;
      ASSERT_NE(0u, pool.Run(&Job::Run, held.back().get()));
      ASSERT_TRUE(held.back()->WaitBegun());
    }
    const size_t nHeld = ProcessThreads();
    for (auto& job : held) job->evtRelease.SetEvent();
    ASSERT_TRUE(pool.WaitForIdle(8, kDeadlineMs));
    EXPECT_EQ(8, pool.GetThreadCount()) << "idle threads stay";
    pool.Shutdown();
    EXPECT_TRUE(ProcessThreadsFallTo(nHeld - 8)) << ProcessThreads() << " threads";
  }
  // No idle time: a thread ends as soon as its run has.
  CRunThreadPool pool(0);
  Job job;
  job.bHold = true;
  ASSERT_NE(0u, pool.Run(&Job::Run, &job));
  ASSERT_TRUE(job.WaitBegun());
  const size_t nRunning = ProcessThreads();
  job.evtRelease.SetEvent();
  EXPECT_TRUE(ProcessThreadsFallTo(nRunning - 1)) << ProcessThreads() << " threads";
}
#endif

}  // namespace
}  // namespace transporttest
