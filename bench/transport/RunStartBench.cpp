// Prints what Start costs per handler when a tick starts many runs at once:
// the first round on a cold process, then rounds right after the last ones
// ended. The URL is not http, so each run ends at once and the figures are
// the start of a run and its first turn, not the request. Then the executor
// alone: posting runs whose turns do nothing, and the threads it keeps.
//
//   bench_run_start [HANDLERS] [ROUNDS]   (default 1000 3)
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "afxmt.h"
#include "transport/AsyncHttpHandler.h"
#include "transport/IRunTarget.h"
#include "transport/RunEngine.h"

namespace {

using Clock = std::chrono::steady_clock;

// Counts the runs that have ended, for all handlers together.
class EndCounter {
 public:
  void Add() {
    std::lock_guard<std::mutex> lock(m_mu);
    ++m_nEnded;
    m_changed.notify_all();
  }
  void WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(m_mu);
    m_changed.wait(lock, [&] { return m_nEnded >= n; });
  }

 private:
  std::mutex m_mu;
  std::condition_variable m_changed;
  size_t m_nEnded = 0;
};

class CountingTarget : public IRunTarget {
 public:
  explicit CountingTarget(EndCounter* pCounter) : m_pCounter(pCounter) {}
  virtual ~CountingTarget() = default;
  DecodeOutcome DecodeFrames(const BYTE*, int, int* pnConsumed) override {
    *pnConsumed = 0;
    return DecodeOutcome::More();
  }
  void GetAnswerProgress(long* pnLastSeqNo, long* pnTotalNo) override {
    *pnLastSeqNo = 0;
    *pnTotalNo = 0;
  }
  void NotifyStatus(long, const CString&) override {}
  void NoteFailure(const RunFailure&) override {}
  void ClearInProgress() override { m_pCounter->Add(); }

 private:
  EndCounter* m_pCounter;
};

// A run whose turn only counts.
class CountingTurn : public IRunTurn {
 public:
  explicit CountingTurn(EndCounter* pCounter) : m_pCounter(pCounter) {}
  virtual ~CountingTurn() = default;
  void OnTurn() override { m_pCounter->Add(); }

 private:
  EndCounter* m_pCounter;
};

// Posts of runs that are not queued yet: what a completion costs the
// thread that brings it, and the turn that follows.
void ExecutorRounds(size_t nRuns, int nRounds) {
  CRunExecutor executor;
  EndCounter counter;
  std::vector<std::unique_ptr<CountingTurn>> runs;
  for (size_t i = 0; i < nRuns; ++i) {
    runs.push_back(std::make_unique<CountingTurn>(&counter));
    executor.Attach(runs.back().get());
  }
  size_t nDone = 0;
  for (int round = 0; round < nRounds; ++round) {
    const Clock::time_point start = Clock::now();
    for (auto& run : runs) executor.Post(run.get());
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    nDone += nRuns;
    counter.WaitFor(nDone);
    const double usAll = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    std::printf("executor round %d: %zu posts, %.2f us per post, %.2f us per turn, %d threads\n",
                round + 1, nRuns, us / static_cast<double>(nRuns),
                usAll / static_cast<double>(nRuns), executor.GetThreadCount());
  }
  for (auto& run : runs) executor.Detach(run.get());
}

}  // namespace

int main(int argc, char** argv) {
  const size_t nHandlers = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000;
  const int nRounds = argc > 2 ? std::atoi(argv[2]) : 3;
  EndCounter counter;
  std::vector<std::unique_ptr<CountingTarget>> targets;
  std::vector<std::unique_ptr<CAsyncHttpHandler>> handlers;
  for (size_t i = 0; i < nHandlers; ++i) {
    targets.push_back(std::make_unique<CountingTarget>(&counter));
    handlers.push_back(std::make_unique<CAsyncHttpHandler>());
    handlers.back()->Init(targets.back().get());
    handlers.back()->SetRequest(CString("none://run"), nullptr, 0);
  }
  size_t nEnded = 0;
  for (int round = 0; round < nRounds; ++round) {
    const Clock::time_point start = Clock::now();
    for (auto& handler : handlers) {
      if (!handler->Start()) {
        std::fprintf(stderr, "Start failed\n");
        return 1;
      }
    }
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    nEnded += nHandlers;
    counter.WaitFor(nEnded);
    const int nThreads = GetRunEngine().executor.GetThreadCount();
    std::printf("round %d: %zu starts, %.1f us per start, %d run threads\n", round + 1, nHandlers,
                us / static_cast<double>(nHandlers), nThreads);
  }
  ExecutorRounds(nHandlers, nRounds);
  return 0;
}
