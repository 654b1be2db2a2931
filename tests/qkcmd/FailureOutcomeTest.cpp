// How qkcmd names the end of an answer from the library's failure class.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FailureOutcome.h"

namespace {

using namespace qkcmd;

AnswerEnd Status(long code, const std::string& text, long parts = 0, long total = 0) {
  AnswerEnd end;
  end.code = code;
  end.text = text;
  end.partsInOrder = parts;
  end.total = total;
  end.timeoutMs = 1500;
  return end;
}

zaz_failure Failure(int kind, int code = 0, int part = 0, int total = 0, const char* text = "") {
  zaz_failure f{};
  f.kind = kind;
  f.code = code;
  f.part = part;
  f.total = total;
  std::strncpy(f.text, text, sizeof f.text - 1);
  return f;
}

TEST(FailureOutcomeTest, EachClassHasItsExitStatusAndReason) {
  const struct {
    const char* name;
    AnswerEnd end;
    zaz_failure failure;
    int exitCode;
    const char* reason;
  } cases[] = {
      {"refused", Status(500, "Unkown Error!"), Failure(ZAZ_FAIL_REFUSED, 12029), kExitUnreachable,
       "cannot reach the server: connection refused"},
      {"unknown host", Status(500, "Unkown Error!"), Failure(ZAZ_FAIL_UNKNOWN_HOST, 12007),
       kExitUnreachable, "unknown host"},
      {"no connection in time", Status(500, "Unkown Error!"), Failure(ZAZ_FAIL_CONNECT_TIMEOUT),
       kExitTimeout, "no connection within the timeout of 1500 ms"},
      {"silence", Status(500, "Unkown Error!"), Failure(ZAZ_FAIL_SILENCE_TIMEOUT), kExitTimeout,
       "no answer within the timeout of 1500 ms"},
      {"silence after parts", Status(500, "Unkown Error!", 2, 5), Failure(ZAZ_FAIL_SILENCE_TIMEOUT),
       kExitTimeout, "no answer after part 2 of 5 within the timeout of 1500 ms"},
      {"head too late", Status(500, "Unkown Error!"), Failure(ZAZ_FAIL_HEAD_TIMEOUT), kExitTimeout,
       "(3000 ms)"},
      {"untrusted", Status(500, "Unkown Error!"), Failure(ZAZ_FAIL_TLS_UNTRUSTED), kExitTls,
       "TLS: certificate not trusted"},
      {"wrong name", Status(500, "Unkown Error!"), Failure(ZAZ_FAIL_TLS_NAME), kExitTls,
       "TLS: name does not match"},
      {"HTTP 500 with the server's text", Status(500, "boom"), Failure(ZAZ_FAIL_HTTP_STATUS, 500),
       kExitHttpStatus, "the server answered HTTP status 500: boom"},
      {"HTTP 500 without a text", Status(500, "Unkown Error!"), Failure(ZAZ_FAIL_HTTP_STATUS, 500),
       kExitHttpStatus, "HTTP status 500"},
      {"HTTP 503", Status(500, "try later"), Failure(ZAZ_FAIL_HTTP_STATUS, 503), kExitHttpStatus,
       "HTTP status 503: try later"},
      {"proxy wants a password", Status(500, "Unkown Error!"), Failure(ZAZ_FAIL_PROXY_AUTH, 407),
       kExitHttpStatus, "407"},
      {"cut", Status(500, "Unkown Error!", 2, 4), Failure(ZAZ_FAIL_CUT, 0, 2, 4), kExitBrokenAnswer,
       "the answer ended after part 2 of 4"},
      {"cut before any part", Status(500, "Unkown Error!"), Failure(ZAZ_FAIL_CUT),
       kExitBrokenAnswer, "cut before any part"},
      {"damaged", Status(500, "Parse Data Error!"),
       Failure(ZAZ_FAIL_DAMAGED, 0, 0, 0, "bad check byte"), kExitBrokenAnswer,
       "the answer was damaged: bad check byte"},
      {"connection", Status(500, "Unkown Error!"), Failure(ZAZ_FAIL_CONNECTION, 12031),
       kExitBrokenAnswer, "WinInet error 12031"},
      {"the server's status", Status(500, "no such shop"), Failure(ZAZ_FAIL_SERVER_STATUS, 500),
       kExitCommandFailed, "the command failed with status 500: no such shop"},
      {"another code from the server", Status(401, "sign in"), Failure(ZAZ_FAIL_NONE),
       kExitCommandFailed, "status 401: sign in"},
      {"nothing sent", Status(500, "Unkown Error!"), Failure(ZAZ_FAIL_LOCAL, 0, 0, 0, "bad URL"),
       kExitFailed, "nothing could be sent: bad URL"},
      {"no class at all", Status(500, "Unkown Error!"), Failure(ZAZ_FAIL_NONE), kExitFailed,
       "no reason"},
      {"a class this qkcmd does not know", Status(500, "Unkown Error!"), Failure(99), kExitFailed,
       "no reason"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = FromFailure(c.end, c.failure);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_NE(outcome.reason.find(c.reason), std::string::npos) << outcome.reason;
  }
}

TEST(FailureOutcomeTest, ACompleteAnswerOrUnchangedIsSuccessWhateverWasKept) {
  AnswerEnd complete;
  complete.complete = true;
  const zaz_failure earlier = Failure(ZAZ_FAIL_REFUSED, 12029);
  EXPECT_EQ(FromFailure(complete, earlier).exitCode, kExitOk);
  EXPECT_EQ(FromFailure(Status(304, ""), earlier).exitCode, kExitOk);
}

}  // namespace
