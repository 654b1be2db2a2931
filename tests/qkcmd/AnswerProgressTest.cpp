// How qkcmd tells an answer cut short, and how long a run may wait.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "AnswerProgress.h"

namespace {

using qkcmd::AnswerProgress;
using std::chrono::milliseconds;

TEST(AnswerProgressTest, NamesHowFarAnAnswerGotBeforeItEnded) {
  const struct {
    std::vector<long> seqs;
    long total;
    const char* expected;
  } cases[] = {
      {{}, 0, ""},
      {{1}, 4, "answer ended after part 1 of 4"},
      {{1, 2}, 4, "answer ended after part 2 of 4"},
      {{1, 2, 3}, 4, "answer ended after part 3 of 4"},
      {{1, 2, 3, 4}, 4, ""},                          // all of them: not cut
      {{1, 3}, 4, "answer ended after part 1 of 4"},  // a gap: counted in order only
      {{2, 3}, 4, ""},                                // part 1 never came
      {{1, 1}, 3, "answer ended after part 1 of 3"},  // a repeat counts once
      {{1}, 1, ""},
  };
  for (const auto& c : cases) {
    AnswerProgress progress;
    for (long seq : c.seqs) progress.OnPart(seq, c.total);
    EXPECT_EQ(progress.EndedEarly(), c.expected) << ::testing::PrintToString(c.seqs);
  }
}

TEST(AnswerProgressTest, ResetStartsTheNextAnswerAfresh) {
  AnswerProgress progress;
  progress.OnPart(1, 3);
  progress.OnPart(2, 3);
  progress.Reset();
  EXPECT_EQ(progress.EndedEarly(), "");
  progress.OnPart(1, 2);
  EXPECT_EQ(progress.partsInOrder(), 1);
  EXPECT_EQ(progress.EndedEarly(), "answer ended after part 1 of 2");
}

// A once run's own wait must outlast the library's bounds (the head within
// two time-outs of the send, then no silence longer than one), so that the
// library's report always comes first; the other modes end by --count or
// --duration alone.
TEST(AnswerProgressTest, OnceSafetyNetOutlastsTheLibrarysBounds) {
  const struct {
    long runMode;
    long timeoutMs;
    double duration;
    bool net;
    long long durationMs;
  } cases[] = {
      {0, 1500, 0, true, 0},  {0, 120000, 0, true, 0},     {0, 20000, 1.5, true, 1500},
      {1, 2000, 0, false, 0}, {1, 2000, 2.5, false, 2500}, {2, 2000, 0, false, 0},
  };
  for (const auto& c : cases) {
    qkcmd::TaskSpec spec;
    spec.runMode = c.runMode;
    spec.timeoutMs = c.timeoutMs;
    spec.duration = c.duration;
    const milliseconds net = qkcmd::OnceSafetyNet(spec);
    if (c.net) {
      EXPECT_GT(net, milliseconds(3 * c.timeoutMs)) << c.timeoutMs;
    } else {
      EXPECT_EQ(net, milliseconds(0)) << c.runMode;
    }
    EXPECT_EQ(qkcmd::DurationLimit(spec), milliseconds(c.durationMs)) << c.duration;
  }
}

}  // namespace
