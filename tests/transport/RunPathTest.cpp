// The one log line of a run: its states in order, from where it began.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport/RunPath.h"

namespace {

using S = RunState;

// Each row gives the states of a path and the text expected from it. A step from ended to
// connecting drops what came before but keeps "ended" as the new start. The last row goes from
// ended to cancelled and keeps its earlier states, so leaving ended is not enough to start afresh.
TEST(RunPathTest, NamesEachRunsStatesInOrderFromItsStart) {
  struct Case {
    const char* name;
    std::vector<S> states;  // the first is where the path starts
    std::string text;
  };
  const Case cases[] = {
      {"whole run",
       {S::kIdle, S::kConnecting, S::kStreaming, S::kAnswered, S::kEnding, S::kEnded},
       "idle -> connecting -> streaming -> answered -> ending -> ended"},
      {"failed",
       {S::kIdle, S::kConnecting, S::kFailed, S::kEnding, S::kEnded},
       "idle -> connecting -> failed -> ending -> ended"},
      {"stopped",
       {S::kIdle, S::kConnecting, S::kStreaming, S::kCancelled},
       "idle -> connecting -> streaming -> cancelled"},
      {"the next run starts afresh",
       {S::kIdle, S::kConnecting, S::kEnding, S::kEnded, S::kConnecting, S::kEnding, S::kEnded},
       "ended -> connecting -> ending -> ended"},
      {"only the latest eight",
       {S::kIdle, S::kConnecting, S::kStreaming, S::kAnswered, S::kFailed, S::kEnding, S::kEnded,
        S::kCancelled, S::kAnswered, S::kFailed},
       "streaming -> answered -> failed -> ending -> ended -> cancelled -> answered -> failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRunPath path;
    // Step takes a from and a to state, so ten states make nine steps; of those ten, Text shows
    // the last eight, without idle and connecting.
    for (size_t i = 1; i < c.states.size(); ++i) path.Step(c.states[i - 1], c.states[i]);
    EXPECT_EQ(path.Text(), c.text);
  }
}

}  // namespace
