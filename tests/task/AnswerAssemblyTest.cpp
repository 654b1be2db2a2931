// The run's bookkeeping of its parts: which numbers it holds, whether they
// make the answer whole, and the part limit, for numbers on both sides of
// the bound below which they are kept as bits.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "task/AnswerAssembly.h"

namespace {

using DORevEdo::CAnswerAssembly;

constexpr int kBound = CAnswerAssembly::kDenseSeqNoBound;

std::vector<int> Range(int nFirst, int nLast) {
  std::vector<int> v;
  for (int n = nFirst; n <= nLast; ++n) v.push_back(n);
  return v;
}
std::vector<int> Plus(std::vector<int> v, const std::vector<int>& more) {
  v.insert(v.end(), more.begin(), more.end());
  return v;
}

class AnswerAssemblyTest : public ::testing::Test {
 protected:
  void TearDown() override {
    CAnswerAssembly::SetLimits(CAnswerAssembly::kDefaultMaxBytes,
                               CAnswerAssembly::kDefaultMaxParts);
  }
  static void Take(CAnswerAssembly& answer, const std::vector<int>& parts) {
    for (int n : parts) answer.Took(n, 0, 1);
  }
};

TEST_F(AnswerAssemblyTest, WholeOnlyWithEveryNumberUpToTheCount) {
  const struct {
    const char* pszName;
    long nTotalNo;
    std::vector<int> parts;
    bool bWhole;
  } cases[] = {
      {"in order", 3, {1, 2, 3}, true},
      {"out of order", 3, {3, 1, 2}, true},
      {"one missing", 3, {1, 3}, false},
      {"a duplicate counts once", 3, {1, 2, 2}, false},
      {"no count", 0, {1}, false},
      {"numbers above the count do not stand in", 2, {5, 1, 7}, false},
      {"numbers above the count beside the whole", 2, {5, 2, 1}, true},
      {"above the bound", 2, {kBound, INT_MAX, 1}, false},
      {"above the bound beside the whole", 2, {INT_MAX, 2, kBound, 1}, true},
      {"either side of the bound", 1, {kBound - 1, kBound, 1}, true},
      // Counting up to the count stops exactly at it, inside a word or at
      // its end.
      {"a word's worth and two above", 64, Plus(Range(1, 64), {65, 128}), true},
      {"a word's worth less one and two above", 64, Plus(Range(1, 63), {65, 128}), false},
      {"up to inside a word", 70, Plus(Range(1, 70), {71}), true},
      {"up to inside a word, one missing", 70, Plus(Range(2, 70), {71, 72}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    CAnswerAssembly answer;
    answer.Begin();
    answer.SetTotal(c.nTotalNo);
    Take(answer, c.parts);
    EXPECT_EQ(c.bWhole, answer.IsWhole());
    for (int n : c.parts) EXPECT_TRUE(answer.Holds(n)) << n;
  }
}

TEST_F(AnswerAssemblyTest, HoldsNothingElseAndForgetsOnBegin) {
  CAnswerAssembly answer;
  answer.Begin();
  Take(answer, {1, 63, 64, kBound - 1, kBound, INT_MAX});
  for (int n : {0, 2, 62, 65, kBound - 2, kBound + 1, INT_MAX - 1}) {
    EXPECT_FALSE(answer.Holds(n)) << n;
  }
  answer.Begin();
  for (int n : {1, 64, kBound - 1, kBound, INT_MAX}) EXPECT_FALSE(answer.Holds(n)) << n;
  answer.SetTotal(1);
  Take(answer, {1});
  EXPECT_TRUE(answer.IsWhole());
}

// A count past the bound: the part at the bound itself must be counted
// once, from the set, to make the answer whole.
TEST_F(AnswerAssemblyTest, CountPastTheBound) {
  CAnswerAssembly::SetLimits(CAnswerAssembly::kDefaultMaxBytes, kBound + 10);
  CAnswerAssembly answer;
  answer.Begin();
  answer.SetTotal(kBound + 1);
  for (int n = 1; n <= kBound; ++n) answer.Took(n, 0, 1);
  answer.Took(INT_MAX, 0, 1);
  EXPECT_FALSE(answer.IsWhole());
  answer.Took(kBound + 1, 0, 1);
  EXPECT_TRUE(answer.IsWhole());
}

TEST_F(AnswerAssemblyTest, PartLimitCountsDistinctNumbers) {
  CAnswerAssembly::SetLimits(CAnswerAssembly::kDefaultMaxBytes, 2);
  CAnswerAssembly answer;
  answer.Begin();
  Take(answer, {1, kBound + 5});
  EXPECT_STREQ("too many parts", answer.Refusal(3, false).pszWhy);
  EXPECT_STREQ("too many parts", answer.Refusal(kBound + 6, false).pszWhy);
  // A new copy of a part it holds is no new part.
  EXPECT_EQ(nullptr, answer.Refusal(1, false).pszWhy);
  EXPECT_EQ(nullptr, answer.Refusal(kBound + 5, false).pszWhy);
}

}  // namespace
