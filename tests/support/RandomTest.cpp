// The process's one random source: shared by every thread, within bounds.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "support/Random.h"

namespace {

// Each new thread draws its first number. A source kept per thread and
// seeded alike in each (the C runtime's rand() on Windows) draws the same
// one every time.
TEST(RandomTest, FirstDrawsOfNewThreadsDiffer) {
  const int kThreads = 64;
  std::vector<unsigned> draws(kThreads, 0);
  for (int i = 0; i < kThreads; ++i) {
    std::thread([&draws, i] { draws[i] = RandomBelow(60); }).join();
  }
  for (unsigned n : draws) EXPECT_LT(n, 60u);
  EXPECT_GT(std::set<unsigned>(draws.begin(), draws.end()).size(), 1u);
}

TEST(RandomTest, DrawsStayWithinTheirBound) {
  const unsigned bounds[] = {1, 2, 60, 1000};
  for (unsigned nBound : bounds) {
    SCOPED_TRACE(nBound);
    std::set<unsigned> seen;
    for (int i = 0; i < 2000; ++i) {
      const unsigned n = RandomBelow(nBound);
      ASSERT_LT(n, nBound);
      seen.insert(n);
    }
    // 2000 draws from 60 values miss one with a chance below 1e-27.
    if (nBound <= 60) {
      EXPECT_EQ(nBound, seen.size());
    }
  }
  EXPECT_EQ(0u, RandomBelow(0));
}

// Many threads at once share the source without harm and still differ.
TEST(RandomTest, ConcurrentDrawsFromManyThreads) {
  const int kThreads = 16, kDraws = 500;
  std::vector<std::vector<unsigned>> draws(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&draws, t] {
      for (int i = 0; i < kDraws; ++i) draws[t].push_back(RandomBelow(60));
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::vector<unsigned>> distinct(draws.begin(), draws.end());
  EXPECT_EQ(static_cast<size_t>(kThreads), distinct.size());
  for (const auto& v : draws) {
    for (unsigned n : v) ASSERT_LT(n, 60u);
  }
}

}  // namespace
