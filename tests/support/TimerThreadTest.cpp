#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <utility>
#include <vector>

#include "SyncTestUtil.h"
#include "support/TimerThread.h"

namespace {

using synctest::Flag;

// Ticks follow a script: entry i says what tick i+1 does.
enum class Tick { kOk, kFail, kThrowAfx, kThrowOther };

class Runnable : public ITimerThreadRunnable {
 public:
  virtual ~Runnable() = default;

  HRESULT OnTimerThreadBegin() override {
    m_start = std::chrono::steady_clock::now();
    began.Set();
    return S_OK;
  }
  HRESULT OnTimerTick() override {
    const int n = ++m_nTicks;
    if (n == 1) m_firstTick = std::chrono::steady_clock::now();
    if (n == m_nSignalAt) reached.Set();
    const Tick what = n <= static_cast<int>(m_script.size()) ? m_script[n - 1] : Tick::kOk;
    switch (what) {
      case Tick::kFail:
        return E_FAIL;
      case Tick::kThrowAfx:
        AfxThrowOleException(E_UNEXPECTED);
      case Tick::kThrowOther:
        throw 7;
      case Tick::kOk:
        break;
    }
    return S_OK;
  }
  HRESULT OnTimerThreadEnd() override {
    ++m_nEnds;
    ended.Set();
    return S_OK;
  }

  std::vector<Tick> m_script;
  int m_nSignalAt = -1;
  std::atomic<int> m_nTicks{0};
  std::atomic<int> m_nEnds{0};
  std::chrono::steady_clock::time_point m_start, m_firstTick;
  Flag began, reached, ended;
};

TEST(TimerThreadTest, FirstTickComesOnePeriodAfterStart) {
  Runnable runnable;
  runnable.m_nSignalAt = 1;
  CTimerThread timer(&runnable, THREAD_PRIORITY_NORMAL);
  EXPECT_EQ(timer.GetPeriod(), 1000u);
  timer.SetPeriod(300);
  ASSERT_TRUE(timer.Start());
  ASSERT_TRUE(runnable.reached.Wait());
  timer.Stop();
  // The wait has a coarse clock on some systems: allow one timer slice.
  EXPECT_GE(runnable.m_firstTick - runnable.m_start, std::chrono::milliseconds(300 - 20));
  EXPECT_EQ(runnable.m_nEnds.load(), 1);
}

TEST(TimerThreadTest, StopBetweenTicksEndsWithoutAnotherTick) {
  Runnable runnable;
  CTimerThread timer(&runnable, THREAD_PRIORITY_NORMAL);
  timer.m_nPeriod = 600000;  // far beyond the test's deadline
  ASSERT_TRUE(timer.Start());
  ASSERT_TRUE(runnable.began.Wait());
  timer.Stop();
  EXPECT_EQ(runnable.m_nTicks.load(), 0);
  EXPECT_EQ(runnable.m_nEnds.load(), 1);
  timer.Stop();  // idle: harmless
  EXPECT_EQ(runnable.m_nEnds.load(), 1);
}

TEST(TimerThreadTest, NegativeTickEndsTheThread) {
  Runnable runnable;
  runnable.m_script = {Tick::kOk, Tick::kFail};
  CTimerThread timer(&runnable, THREAD_PRIORITY_NORMAL);
  timer.SetPeriod(1);
  ASSERT_TRUE(timer.Start());
  ASSERT_TRUE(runnable.ended.Wait());
  EXPECT_EQ(runnable.m_nTicks.load(), 2);
  timer.Stop();
  EXPECT_EQ(runnable.m_nTicks.load(), 2);
  EXPECT_EQ(runnable.m_nEnds.load(), 1);
}

TEST(TimerThreadTest, ThrowingTicksDoNotEndTheThread) {
  Runnable runnable;
  runnable.m_script = {Tick::kThrowAfx, Tick::kThrowOther};
  runnable.m_nSignalAt = 3;
  CTimerThread timer(&runnable, THREAD_PRIORITY_NORMAL);
  timer.SetPeriod(1);
  ASSERT_TRUE(timer.Start());
  ASSERT_TRUE(runnable.reached.Wait());
  EXPECT_EQ(runnable.m_nEnds.load(), 0);
  timer.Stop();
  EXPECT_EQ(runnable.m_nEnds.load(), 1);
}

TEST(TimerThreadTest, StartTwiceRunsOneThreadAndItCanStartAgain) {
  Runnable runnable;
  runnable.m_nSignalAt = 1;
  {
    CTimerThread timer(&runnable, THREAD_PRIORITY_NORMAL);
    timer.SetPeriod(1);
    ASSERT_TRUE(timer.Start());
    ASSERT_TRUE(timer.Start());
    ASSERT_TRUE(runnable.reached.Wait());
    timer.Stop();
    EXPECT_EQ(runnable.m_nEnds.load(), 1);
    runnable.reached.Reset();
    runnable.m_nSignalAt = runnable.m_nTicks + 1;
    ASSERT_TRUE(timer.Start());  // the stop event was re-armed: ticks go on
    ASSERT_TRUE(runnable.reached.Wait());
  }  // the destructor stops it
  EXPECT_EQ(runnable.m_nEnds.load(), 2);
}

// A clock that only the ticks move, so that every deadline the thread
// computes has passed when it looks: no tick waits on the real clock.
class ScriptedClock {
 public:
  static ULONGLONG Read() { return s_nNow.load(); }
  static void Set(ULONGLONG n) { s_nNow = n; }
  static void Advance(ULONGLONG n) { s_nNow += n; }

 private:
  static inline std::atomic<ULONGLONG> s_nNow{0};
};

// Each tick records the time it came at and then takes the time its script
// says; beginning takes one period, so the first tick is due at once.
class ClockedRunnable : public ITimerThreadRunnable {
 public:
  ClockedRunnable(ULONGLONG nPeriod, std::vector<ULONGLONG> work)
      : m_nPeriod(nPeriod), m_work(std::move(work)) {}
  virtual ~ClockedRunnable() = default;

  HRESULT OnTimerThreadBegin() override {
    ScriptedClock::Advance(m_nPeriod);
    return S_OK;
  }
  HRESULT OnTimerTick() override {
    const size_t n = m_seen.size();
    m_seen.push_back(ScriptedClock::Read());
    if (n < m_work.size()) {
      ScriptedClock::Advance(m_work[n]);
    } else {
      done.Set();  // the next deadline is a real period away
    }
    return S_OK;
  }
  HRESULT OnTimerThreadEnd() override { return S_OK; }

  std::vector<ULONGLONG> m_seen;  // the thread's alone until done
  Flag done;

 private:
  ULONGLONG m_nPeriod;
  std::vector<ULONGLONG> m_work;
};

// Ticks come on deadlines a period apart from the start, whatever each one
// takes: a tick that takes its whole period is followed at once, one that
// overruns two deadlines is followed at once by one tick, and then the grid
// goes on where it was.
TEST(TimerThreadTest, TicksKeepToDeadlinesWhateverTheirWorkTakes) {
  const ULONGLONG p = 600000;  // a real wait of this length fails the test
  ScriptedClock::Set(1000);
  ClockedRunnable runnable(p, {p, p * 5 / 2, p / 2, p});
  CTimerThread timer(&runnable, THREAD_PRIORITY_NORMAL);
  timer.SetPeriod(static_cast<UINT>(p));
  timer.SetClock(&ScriptedClock::Read);
  ASSERT_TRUE(timer.Start());
  ASSERT_TRUE(runnable.done.Wait());
  timer.Stop();
  EXPECT_EQ((std::vector<ULONGLONG>{1000 + p, 1000 + 2 * p, 1000 + 4 * p + p / 2, 1000 + 5 * p,
                                    1000 + 6 * p}),
            runnable.m_seen);
}

// Deadlines asked for with WakeBy wake the thread long before its next
// tick: the earliest of those asked for counts, and each call names the
// next one, on the timer's own clock.
class WakingRunnable : public ITimerThreadRunnable {
 public:
  virtual ~WakingRunnable() = default;
  HRESULT OnTimerThreadBegin() override { return S_OK; }
  HRESULT OnTimerTick() override {
    ++m_nTicks;
    return S_OK;
  }
  HRESULT OnTimerThreadEnd() override { return S_OK; }
  ULONGLONG OnTimerDeadline(ULONGLONG nNow) override {
    m_calls.push_back(nNow);
    if (m_calls.size() == 1) return nNow + 30;  // and once more
    if (m_calls.size() == 2) done.Set();
    return CTimerThread::kNoDeadline;
  }

  std::vector<ULONGLONG> m_calls;  // the thread's alone until done
  std::atomic<int> m_nTicks{0};
  Flag done;
};

TEST(TimerThreadTest, WakeByCallsBackAtTheEarliestDeadlineAndAtTheOneItNames) {
  WakingRunnable runnable;
  CTimerThread timer(&runnable, THREAD_PRIORITY_NORMAL);
  timer.SetPeriod(3600 * 1000);  // a tick would fail the test's deadline
  ASSERT_TRUE(timer.Start());
  const ULONGLONG nAsked = timer.Now() + 20;
  timer.WakeBy(nAsked + 3600 * 1000);
  timer.WakeBy(nAsked);                // earlier: it counts
  timer.WakeBy(nAsked + 7200 * 1000);  // later: changes nothing
  ASSERT_TRUE(runnable.done.Wait());
  timer.Stop();
  ASSERT_EQ(2u, runnable.m_calls.size());
  EXPECT_GE(runnable.m_calls[0], nAsked);
  EXPECT_GE(runnable.m_calls[1], runnable.m_calls[0] + 30);
  EXPECT_EQ(0, runnable.m_nTicks.load());
}

}  // namespace
