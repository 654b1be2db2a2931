// The run engine's parts on their own: the executor does one turn of a run
// at a time and loses no post, the gate lets runs in in the order they came
// up to its bound, the deadline thread posts a run when its time comes, and
// each thread ends at Shutdown.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "transport/RunDeadlines.h"
#include "transport/RunEngine.h"
#include "transport/RunExecutor.h"
#include "transport/RunGate.h"

#if defined(__linux__)
#include <filesystem>
#endif

namespace transporttest {
namespace {

using std::chrono::milliseconds;
const milliseconds kDeadline{20000};

// What the turns of every run did, in order, shared by a test's runs.
class TurnLog {
 public:
  void Add(const std::string& entry) {
    {
      std::lock_guard<std::mutex> lock(m_mu);
      m_entries.push_back(entry);
    }
    m_changed.notify_all();
  }
  bool WaitForCount(size_t n) {
    std::unique_lock<std::mutex> lock(m_mu);
    return m_changed.wait_for(lock, kDeadline, [&] { return m_entries.size() >= n; });
  }
  std::vector<std::string> Entries() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_entries;
  }

 private:
  std::mutex m_mu;
  std::condition_variable m_changed;
  std::vector<std::string> m_entries;
};

// A run whose turn logs its name, may hold its thread until released, may
// post itself once more from inside the turn, and checks that no two of its
// turns overlap.
class LoggedRun : public IRunTurn {
 public:
  LoggedRun(std::string name, TurnLog* pLog) : m_name(std::move(name)), m_pLog(pLog) {}
  virtual ~LoggedRun() = default;

  void OnTurn() override {
    if (m_nInTurn.fetch_add(1) != 0) m_bOverlapped = true;
    {
      std::unique_lock<std::mutex> lock(m_mu);
      ++m_nTurns;
      m_threads.push_back(std::this_thread::get_id());
      m_bInTurn = true;
      m_changed.notify_all();
      if (m_bHold) m_changed.wait_for(lock, kDeadline, [&] { return !m_bHold; });
      m_bInTurn = false;
    }
    m_pLog->Add(m_name);
    if (m_pRepostTo != nullptr) {
      CRunExecutor* pExecutor = m_pRepostTo;
      if (--m_nReposts == 0) m_pRepostTo = nullptr;
      if (m_bYield) {
        pExecutor->PostAfterOthers(this);
      } else {
        pExecutor->Post(this);
      }
    }
    m_nInTurn.fetch_sub(1);
  }

  void Hold() {
    std::lock_guard<std::mutex> lock(m_mu);
    m_bHold = true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(m_mu);
      m_bHold = false;
    }
    m_changed.notify_all();
  }
  bool WaitInTurn() {
    std::unique_lock<std::mutex> lock(m_mu);
    return m_changed.wait_for(lock, kDeadline, [&] { return m_bInTurn; });
  }
  int Turns() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_nTurns;
  }
  void RepostOnceTo(CRunExecutor* pExecutor) { RepostTo(pExecutor, 1); }
  // The next nTimes turns each post (or yield) the run again.
  void RepostTo(CRunExecutor* pExecutor, int nTimes, bool bYield = false) {
    m_pRepostTo = pExecutor;
    m_nReposts = nTimes;
    m_bYield = bYield;
  }
  // The thread of each turn so far.
  std::vector<std::thread::id> Threads() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_threads;
  }
  bool Overlapped() const { return m_bOverlapped.load(); }

 private:
  const std::string m_name;
  TurnLog* const m_pLog;
  std::mutex m_mu;
  std::condition_variable m_changed;
  bool m_bHold = false;
  bool m_bInTurn = false;
  int m_nTurns = 0;
  std::atomic<int> m_nInTurn{0};
  std::atomic<bool> m_bOverlapped{false};
  std::vector<std::thread::id> m_threads;
  CRunExecutor* m_pRepostTo = nullptr;  // the turn's, with the two below
  int m_nReposts = 0;
  bool m_bYield = false;
};

// Posts while a run is in its turn make one more turn, never a second at
// once; posts while it is queued fold into the one turn.
TEST(RunExecutorTest, PostsDuringATurnMakeOneMoreTurnAndNoneOverlap) {
  CRunExecutor executor(4);
  TurnLog log;
  LoggedRun run("a", &log);
  executor.Attach(&run);
  run.Hold();
  executor.Post(&run);
  ASSERT_TRUE(run.WaitInTurn());
  for (int i = 0; i < 5; ++i) executor.Post(&run);
  run.Release();
  ASSERT_TRUE(log.WaitForCount(2));
  executor.Shutdown();
  EXPECT_EQ(2, run.Turns());
  EXPECT_FALSE(run.Overlapped());
}

// One queue, first come first served: a run that posts itself from its
// turn goes behind the runs posted before.
TEST(RunExecutorTest, TurnsComeInPostOrderAndARepostGoesToTheBack) {
  CRunExecutor executor(1);
  TurnLog log;
  LoggedRun blocker("blocker", &log);
  LoggedRun a("a", &log);
  LoggedRun b("b", &log);
  LoggedRun c("c", &log);
  for (LoggedRun* p : {&blocker, &a, &b, &c}) executor.Attach(p);
  blocker.Hold();
  executor.Post(&blocker);
  ASSERT_TRUE(blocker.WaitInTurn());
  a.RepostOnceTo(&executor);
  executor.Post(&a);
  executor.Post(&b);
  executor.Post(&c);
  blocker.Release();
  ASSERT_TRUE(log.WaitForCount(5));
  executor.Shutdown();
  EXPECT_EQ((std::vector<std::string>{"blocker", "a", "b", "c", "a"}), log.Entries());
}

// Detach drops a queued turn, waits for one under way, and a post after it
// touches nothing.
TEST(RunExecutorTest, DetachDropsAQueuedTurnAndWaitsForOneUnderWay) {
  CRunExecutor executor(1);
  TurnLog log;
  LoggedRun working("working", &log);
  LoggedRun queued("queued", &log);
  executor.Attach(&working);
  executor.Attach(&queued);
  working.Hold();
  executor.Post(&working);
  ASSERT_TRUE(working.WaitInTurn());
  executor.Post(&queued);
  executor.Detach(&queued);

  std::promise<int> detached;
  std::thread detacher([&] {
    executor.Detach(&working);
    detached.set_value(static_cast<int>(log.Entries().size()));
  });
  std::future<int> done = detached.get_future();
  EXPECT_EQ(std::future_status::timeout, done.wait_for(milliseconds(0)))
      << "returned while the turn was under way";
  working.Release();
  ASSERT_EQ(std::future_status::ready, done.wait_for(kDeadline));
  EXPECT_EQ(1, done.get()) << "Detach returned before the turn had ended";
  detacher.join();

  executor.Post(&working);
  executor.Post(&queued);
  // A run attached afterwards still gets its turn: nothing of the two came.
  LoggedRun probe("probe", &log);
  executor.Attach(&probe);
  executor.Post(&probe);
  ASSERT_TRUE(log.WaitForCount(2));
  executor.Shutdown();
  EXPECT_EQ((std::vector<std::string>{"working", "probe"}), log.Entries());
}

// How many of the turns came on this thread, the ones in front.
size_t LeadingTurnsHere(const std::vector<std::thread::id>& threads) {
  size_t n = 0;
  while (n < threads.size() && threads[n] == std::this_thread::get_id()) ++n;
  return n;
}

// While the executor is idle the thread that brings news does the turn
// itself, and news during the turn makes it do the next one too, up to
// TURNS_HERE in a row; the rest, and whatever follows a yield, goes to the
// executor's threads.
TEST(RunExecutorClaimTest, AClaimingThreadDoesAFewTurnsAndHandsTheRestOver) {
  struct Case {
    const char* pszName;
    int nReposts;
    bool bYield;
    size_t nTurnsHere;
  };
  const Case cases[] = {
      {"alone", 0, false, 1},
      {"news during the turn", 1, false, 2},
      {"news that keeps coming", 9, false, CRunExecutor::TURNS_HERE},
      {"a yield", 1, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    CRunExecutor executor(2);
    TurnLog log;
    LoggedRun run("r", &log);
    executor.Attach(&run);
    if (c.nReposts != 0) run.RepostTo(&executor, c.nReposts, c.bYield);
    executor.RunHereOrPost(&run);
    const size_t nTurns = static_cast<size_t>(c.nReposts) + 1;
    ASSERT_TRUE(log.WaitForCount(nTurns));
    const std::vector<std::thread::id> threads = run.Threads();
    ASSERT_EQ(nTurns, threads.size());
    EXPECT_EQ(c.nTurnsHere, LeadingTurnsHere(threads));
    if (c.nTurnsHere == nTurns) {
      EXPECT_EQ(0, executor.GetThreadCount()) << "a thread was started for nothing";
    }
    executor.Shutdown();
    EXPECT_FALSE(run.Overlapped());
  }
}

// No claim while a turn of any run is under way (the news is posted, and
// an executor thread does it), nor for a run that is not attached; and
// Detach waits for a claimed turn as for any other.
TEST(RunExecutorClaimTest, NoClaimOnABusyExecutorAndDetachWaitsForAClaimedTurn) {
  CRunExecutor executor(1);
  TurnLog log;
  LoggedRun busy("busy", &log);
  LoggedRun posted("posted", &log);
  LoggedRun stranger("stranger", &log);
  executor.Attach(&busy);
  executor.Attach(&posted);
  busy.Hold();
  std::thread claimer([&] { executor.RunHereOrPost(&busy); });
  const std::thread::id claimerId = claimer.get_id();
  ASSERT_TRUE(busy.WaitInTurn());
  EXPECT_FALSE(executor.Claim(&posted));
  EXPECT_FALSE(executor.Claim(&stranger));
  ASSERT_TRUE(log.WaitForCount(1));
  EXPECT_EQ((std::vector<std::string>{"posted"}), log.Entries());

  std::promise<size_t> detached;
  std::thread detacher([&] {
    executor.Detach(&busy);
    detached.set_value(log.Entries().size());
  });
  std::future<size_t> done = detached.get_future();
  EXPECT_EQ(std::future_status::timeout, done.wait_for(milliseconds(0)))
      << "returned while the claimed turn was under way";
  busy.Release();
  ASSERT_EQ(std::future_status::ready, done.wait_for(kDeadline));
  EXPECT_EQ(2u, done.get()) << "Detach returned before the claimed turn had ended";
  detacher.join();
  claimer.join();
  executor.Shutdown();

  EXPECT_EQ(claimerId, busy.Threads().front());
  EXPECT_NE(std::this_thread::get_id(), posted.Threads().front());
  EXPECT_EQ(1, busy.Turns());
  EXPECT_EQ(1, posted.Turns());
  EXPECT_EQ(0, stranger.Turns());
}

// A run let in at once is claimed for the thread that let it in; one that
// must wait is not.
TEST(RunGateTest, ARunLetInAtOnceIsClaimedForItsCaller) {
  CRunExecutor executor(1);
  CRunGate gate(&executor, 1);
  TurnLog log;
  LoggedRun in("in", &log);
  LoggedRun waiting("waiting", &log);
  executor.Attach(&in);
  executor.Attach(&waiting);
  BOOL bClaimed = FALSE;
  EXPECT_TRUE(gate.Enter(&in, &bClaimed));
  ASSERT_TRUE(bClaimed);
  EXPECT_FALSE(gate.Enter(&waiting, &bClaimed));
  EXPECT_FALSE(bClaimed);
  executor.RunClaimed(&in);
  EXPECT_EQ((std::vector<std::string>{"in"}), log.Entries());
  EXPECT_EQ(std::this_thread::get_id(), in.Threads().front());
  gate.Leave(&in);
  ASSERT_TRUE(log.WaitForCount(2));
  executor.Shutdown();
  EXPECT_EQ(1, waiting.Turns());
}

TEST(RunGateTest, RunsPastTheBoundWaitInOrderAndCanBeTakenOut) {
  CRunExecutor executor(1);  // one thread: the turns come in the order let in
  CRunGate gate(&executor, 2);
  TurnLog log;
  std::vector<std::unique_ptr<LoggedRun>> runs;
  for (const char* pszName : {"in0", "in1", "w0", "w1", "w2", "w3"}) {
    runs.push_back(std::make_unique<LoggedRun>(pszName, &log));
    executor.Attach(runs.back().get());
  }
  EXPECT_TRUE(gate.Enter(runs[0].get()));
  EXPECT_TRUE(gate.Enter(runs[1].get()));
  ASSERT_TRUE(log.WaitForCount(2));
  for (size_t i = 2; i < 6; ++i) EXPECT_FALSE(gate.Enter(runs[i].get()));
  EXPECT_EQ(4, gate.GetWaitingCount());
  EXPECT_TRUE(gate.Withdraw(runs[3].get()));
  EXPECT_FALSE(gate.Withdraw(runs[3].get())) << "taken out twice";
  EXPECT_FALSE(gate.Withdraw(runs[0].get())) << "a run that is in does not wait";

  // The first run's end lets the first waiting one in.
  EXPECT_FALSE(gate.Leave(runs[0].get()));
  ASSERT_TRUE(log.WaitForCount(3));
  EXPECT_EQ(2, gate.GetInCount());

  // A raise lets in what still waits, in order, without a run ending.
  gate.SetMaxRuns(4);
  ASSERT_TRUE(log.WaitForCount(5));
  EXPECT_EQ(0, gate.GetWaitingCount());
  EXPECT_EQ(4, gate.GetInCount());
  executor.Shutdown();
  EXPECT_EQ((std::vector<std::string>{"in0", "in1", "w0", "w2", "w3"}), log.Entries());
  EXPECT_EQ(0, runs[3]->Turns()) << "a run taken out ran";
}

// A gate that admits no more (the module ending) keeps every run waiting,
// also when a run leaves, and lets them in in order once it admits again.
TEST(RunGateTest, AGateThatAdmitsNoMoreKeepsRunsWaitingUntilItDoes) {
  CRunExecutor executor(1);
  CRunGate gate(&executor, 1);
  TurnLog log;
  LoggedRun in("in", &log);
  LoggedRun first("first", &log);
  LoggedRun second("second", &log);
  for (LoggedRun* p : {&in, &first, &second}) executor.Attach(p);
  EXPECT_TRUE(gate.Enter(&in));
  ASSERT_TRUE(log.WaitForCount(1));
  gate.SetAdmitting(false);
  EXPECT_FALSE(gate.Enter(&first));
  EXPECT_FALSE(gate.Enter(&second));
  EXPECT_FALSE(gate.Leave(&in));
  EXPECT_EQ(0, gate.GetInCount());
  EXPECT_EQ(2, gate.GetWaitingCount());
  gate.SetMaxRuns(2);
  EXPECT_EQ(2, gate.GetWaitingCount()) << "a raise let a run in";
  gate.SetAdmitting(true);
  ASSERT_TRUE(log.WaitForCount(3));
  executor.Shutdown();
  EXPECT_EQ((std::vector<std::string>{"in", "first", "second"}), log.Entries());
}

// A deadline posts its run once when it comes; a removed one, or one moved
// later, does not post it before its time.
TEST(RunDeadlinesTest, ADeadlinePostsItsRunOnceAndARemovedOneNever) {
  CRunExecutor executor(2);
  CRunDeadlines deadlines(&executor);
  TurnLog log;
  LoggedRun due("due", &log);
  LoggedRun removed("removed", &log);
  LoggedRun moved("moved", &log);
  for (LoggedRun* p : {&due, &removed, &moved}) executor.Attach(p);
  const ULONGLONG nNow = ::GetTickCount64();
  const ULONGLONG nFar = nNow + 3600 * 1000;
  // The removed and the moved deadline lie well ahead, so that neither can
  // come between its Set and the call after it on a slow machine.
  deadlines.Set(&removed, nNow + 200);
  deadlines.Remove(&removed);
  deadlines.Set(&moved, nNow + 200);
  deadlines.Set(&moved, nFar);
  // Set last, and earlier than the far one: the thread, asleep until that
  // one, wakes.
  deadlines.Set(&due, nNow + 300);
  ASSERT_TRUE(log.WaitForCount(1));
  EXPECT_EQ(1u, deadlines.GetWaitingCount()) << "only the far deadline is left";
  // A probe due after the removed one's time shows it never came.
  LoggedRun probe("probe", &log);
  executor.Attach(&probe);
  deadlines.Set(&probe, ::GetTickCount64() + 60);
  ASSERT_TRUE(log.WaitForCount(2));
  deadlines.Shutdown();
  EXPECT_FALSE(deadlines.IsRunning());
  EXPECT_EQ(0u, deadlines.GetWaitingCount());
  executor.Shutdown();
  EXPECT_EQ((std::vector<std::string>{"due", "probe"}), log.Entries());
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
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (ProcessThreads() > n) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// However many runs are attached and posted, the executor has its fixed
// threads, and they leave the process at Shutdown; the executor serves
// again afterwards.
TEST(RunExecutorThreadsTest, AFixedSetOfThreadsThatLeavesAtShutdown) {
  GetRunEngine().Shutdown();  // its threads would end while this test counts
  CRunExecutor executor(3);
  TurnLog log;
  std::vector<std::unique_ptr<LoggedRun>> runs;
  for (int i = 0; i < 200; ++i) {
    runs.push_back(std::make_unique<LoggedRun>("r", &log));
    executor.Attach(runs.back().get());
    executor.Post(runs.back().get());
  }
  ASSERT_TRUE(log.WaitForCount(200));
  EXPECT_EQ(3, executor.GetThreadCount());
  const size_t nWith = ProcessThreads();
  executor.Shutdown();
  EXPECT_TRUE(executor.IsDrained());
  EXPECT_EQ(0, executor.GetThreadCount());
  EXPECT_TRUE(ProcessThreadsFallTo(nWith - 3)) << ProcessThreads() << " threads";

  executor.Post(runs.front().get());
  ASSERT_TRUE(log.WaitForCount(201));
  EXPECT_EQ(3, executor.GetThreadCount());
  executor.Shutdown();
}
#endif

}  // namespace
}  // namespace transporttest
