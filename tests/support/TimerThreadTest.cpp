#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

}  // namespace
