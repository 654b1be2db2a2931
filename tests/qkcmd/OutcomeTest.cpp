// How qkcmd names the end of an answer: from the status, the parts that
// came, and what the library logged about the run.
#include <gtest/gtest.h>

#include <string>

#include "Outcome.h"
#include "RunFacts.h"

namespace {

using namespace qkcmd;

// Checks how log lines become RunFacts and how Classify joins those facts with an answer's end to
// give an exit status and a reason. The tests gather the facts first, one line at a time for task
// 5, and then classify. A table covers the failures; the tests after it cover success, lines that
// name other tasks, and the times and run path read from a log. This line reports a request sent
// for task 5.
const char kTaskLine[] = "2026-12-24 10:00:00.000 [77] [REQ] [5]HttpRequest URL[x] Key[]";

// Keeps the lines in order, as one RunFacts object takes them all. Lines that name no task, such
// as the connect errors below, count for task 5 too; an empty list gives facts with nothing noted.
RunFacts FromLog(std::initializer_list<std::string> lines) {
  RunFacts facts;
  for (const std::string& line : lines) facts.Take(line, 5);
  return facts;
}

// Builds an end that is not marked complete. Left at 0, parts and total describe an answer of
// which no part came.
AnswerEnd Status(long code, const std::string& text, long parts = 0, long total = 0) {
  AnswerEnd end;
  end.code = code;
  end.text = text;
  end.partsInOrder = parts;
  end.total = total;
  return end;
}

TEST(OutcomeTest, EachKindOfFailureHasItsExitStatusAndReason) {
  const struct {
    const char* name;
    AnswerEnd end;
    RunFacts facts;
    int exitCode;
    const char* reason;
  } cases[] = {
      {"refused", Status(500, "Unkown Error!"),
       FromLog({"... [ERR] task 5 failed: refused (WinInet 12029)"}), kExitUnreachable,
       "connection refused"},
      {"unknown host", Status(500, "Unkown Error!"),
       FromLog({"... [ERR] task 5 failed: unknown host (WinInet 12007)"}), kExitUnreachable,
       "unknown host"},
      {"time-out", Status(500, "Unkown Error!"),
       FromLog({"... [ERR] task 5 failed: silence time-out (WinInet 12002)"}), kExitTimeout,
       "timeout"},
      {"time-out in the middle", Status(500, "Unkown Error!", 2, 5),
       FromLog({"... [ERR] task 5 failed: silence time-out (WinInet 12002)"}), kExitTimeout,
       "after part 2 of 5"},
      {"HTTP status", Status(500, "Unkown Error!"),
       FromLog({"... [ERR] task 5 failed: HTTP status 503"}), kExitHttpStatus, "HTTP status 503"},
      {"HTTP status with the server's text", Status(500, "busy"),
       FromLog({"... [ERR] task 5 failed: HTTP status 502"}), kExitHttpStatus,
       "HTTP status 502: busy"},
      {"cut after some parts", Status(500, "Unkown Error!", 2, 4),
       FromLog({"... [ERR] task 5 failed: connection (WinInet 12030)"}), kExitBrokenAnswer,
       "answer ended after part 2 of 4"},
      {"cut before any part", Status(500, "Unkown Error!"),
       FromLog({"... [ERR] task 5 failed: connection (WinInet 12031)"}), kExitBrokenAnswer,
       "cut before any part"},
      {"ended without its last part", Status(500, "Parse Data Error!", 3, 4), FromLog({}),
       kExitBrokenAnswer, "answer ended after part 3 of 4"},
      {"bad check byte", Status(500, "Parse Data Error!"),
       FromLog({"... [ERR] [5]Frame CheckSum Error"}), kExitBrokenAnswer, "damaged"},
      {"part out of range", Status(500, "Parse Data Error!"),
       FromLog({"... [ERR] [5]part 9 of 2 refused: out of range"}), kExitBrokenAnswer, "damaged"},
      {"the server's 500", Status(500, "no such user"), FromLog({kTaskLine}), kExitCommandFailed,
       "status 500: no such user"},
      {"another code from the server", Status(401, "sign in"), FromLog({}), kExitCommandFailed,
       "status 401: sign in"},
      {"no word from the library", Status(500, "Unkown Error!"), FromLog({}), kExitFailed,
       "no reason"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome = Classify(c.end, c.facts);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_NE(outcome.reason.find(c.reason), std::string::npos) << outcome.reason;
  }
}

TEST(OutcomeTest, ACompleteAnswerOrUnchangedIsSuccess) {
  AnswerEnd complete;
  complete.complete = true;
  // A failure logged before a successful retry does not count against it.
  RunFacts facts = FromLog({"... [ERR] task 5 failed: refused (WinInet 12029)"});
  EXPECT_EQ(Classify(complete, facts).exitCode, kExitOk);
  EXPECT_EQ(Classify(Status(304, ""), facts).exitCode, kExitOk);
}

TEST(RunFactsTest, ReadsOnlyTheLinesOfItsTaskWhereTheyNameOne) {
  // The last line names task 55, which begins with the digit 5, so a comparison by prefix would
  // wrongly take it.
  RunFacts facts = FromLog({
      "2026-12-24 10:00:00.000 [1] [ERR] [6]Frame CheckSum Error",
      "2026-12-24 10:00:00.000 [1] [REQ] [6]HttpRequest URL[x] Key[]",
      "2026-12-24 10:00:00.000 [1] [ERR] [55]part 1 of 2 refused: out of range",
  });
  EXPECT_FALSE(facts.damagedFrame);
  EXPECT_FALSE(facts.requestSent);
  // Take adds to the facts already gathered, so a line of the right task now sets what the others
  // left unset.
  facts.Take(kTaskLine, 5);
  EXPECT_TRUE(facts.requestSent);
}

TEST(RunFactsTest, TakesTheRequestsTimeAndTheRunsPath) {
  RunFacts facts = FromLog({
      "2026-12-24 10:00:01.250 [9] [REQ] [5]HttpRequest URL[http://h/DORevEdo/m/c.qksvr] Key[]",
      "2026-12-24 10:00:01.300 [9] [DBG] [0x55] run idle -> connecting -> ending -> ended",
  });
  // The time is kept as milliseconds since midnight: 10:00:01.250 is 36001 seconds and 250 ms, or
  // 36001250.
  EXPECT_EQ(facts.requestAtMs, (10 * 3600 + 1) * 1000L + 250);
  // This run went from connecting straight to ending. The next log passes through streaming and
  // answered, and there headersSeen must be true.
  EXPECT_FALSE(facts.headersSeen);
  facts = FromLog({
      "2026-12-24 10:00:01.300 [9] [DBG] [0x55] run idle -> connecting -> streaming -> answered "
      "-> ending -> ended",
      "2026-12-24 10:00:02.000 [9] [ERR] ZAZadIve Connect refused, disconnected: the cookie "
      "holds a control character or a space",
  });
  EXPECT_TRUE(facts.headersSeen);
  // Only the text after "disconnected: " is kept as the reason.
  EXPECT_EQ(facts.refusedConnect, "the cookie holds a control character or a space");
  // A line without a time gives -1, since 0 would mean midnight.
  EXPECT_EQ(LineTimeOfDayMs("not a log line"), -1);
}

}  // namespace
