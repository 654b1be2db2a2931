// Prints what Start costs per handler when a tick starts many runs at once:
// the first round on a cold process, then rounds right after the last ones
// ended. The URL is not http, so each run ends at once and the figures are
// the start of a run and its thread, not the request. Then the pool alone,
// with runs that hold their threads: making threads, then reusing them.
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
#include "transport/RunThreadPool.h"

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

// Runs that hold their threads until the gate opens: the first round makes
// every thread, the next ones hand runs to idle threads only.
void PoolRounds(size_t nRuns, int nRounds) {
  CRunThreadPool pool;
  CEvent evtGate(FALSE, TRUE);
  auto hold = [](LPVOID pGate) {
    ::WaitForSingleObject(static_cast<CEvent*>(pGate)->m_hObject, INFINITE);
  };
  for (int round = 0; round < nRounds; ++round) {
    evtGate.ResetEvent();
    const Clock::time_point start = Clock::now();
    for (size_t i = 0; i < nRuns; ++i) pool.Run(hold, &evtGate);
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    evtGate.SetEvent();
    pool.WaitForIdle(static_cast<int>(nRuns), INFINITE);
    std::printf("pool round %d: %zu held runs, %.1f us per run, %d threads\n", round + 1, nRuns,
                us / static_cast<double>(nRuns), pool.GetThreadCount());
  }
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
    // Every thread back in the pool before the next round.
    CRunThreadPool& pool = GetRunThreadPool();
    const int nThreads = pool.GetThreadCount();
    pool.WaitForIdle(nThreads, INFINITE);
    std::printf("round %d: %zu starts, %.1f us per start, %d run threads\n", round + 1, nHandlers,
                us / static_cast<double>(nHandlers), nThreads);
  }
  PoolRounds(nHandlers, nRounds);
  return 0;
}
