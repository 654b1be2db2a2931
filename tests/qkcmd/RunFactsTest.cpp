// What qkcmd takes from the library's log for -v: whether the request went
// out and when, and why a connection was refused.
#include <gtest/gtest.h>

#include <string>

#include "RunFacts.h"

namespace {

using namespace qkcmd;

const char kTaskLine[] = "2026-12-24 10:00:00.000 [77] [REQ] [5]HttpRequest URL[x] Key[]";

RunFacts FromLog(std::initializer_list<std::string> lines) {
  RunFacts facts;
  for (const std::string& line : lines) facts.Take(line, 5);
  return facts;
}

TEST(RunFactsTest, ReadsOnlyTheLinesOfItsTask) {
  RunFacts facts = FromLog({
      "2026-12-24 10:00:00.000 [1] [REQ] [6]HttpRequest URL[x] Key[]",
      "2026-12-24 10:00:00.000 [1] [REQ] [55]HttpRequest URL[x] Key[]",
  });
  EXPECT_FALSE(facts.requestSent);
  facts.Take(kTaskLine, 5);
  EXPECT_TRUE(facts.requestSent);
}

TEST(RunFactsTest, TakesTheRequestsTimeAndTheRefusal) {
  RunFacts facts = FromLog({
      "2026-12-24 10:00:01.250 [9] [REQ] [5]HttpRequest URL[http://h/DORevEdo/m/c.qksvr] Key[]",
      "2026-12-24 10:00:02.000 [9] [ERR] ZAZadIve Connect refused, disconnected: the cookie "
      "holds a control character or a space",
  });
  EXPECT_EQ(facts.requestAtMs, (10 * 3600 + 1) * 1000L + 250);
  EXPECT_EQ(facts.refusedConnect, "the cookie holds a control character or a space");
  EXPECT_EQ(LineTimeOfDayMs("not a log line"), -1);
}

}  // namespace
