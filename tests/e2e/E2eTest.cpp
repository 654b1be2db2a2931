// End to end: a host that knows only ZAZadIve.h drives the library against
// the reference server. Without a window, the sinks are called on the
// service's worker thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "e2e/E2eFixture.h"

namespace {

using namespace e2e;

// Writes two lower-case digits per byte, so "A" followed by a zero byte becomes "4100". The loop
// variable is unsigned because a negative char shifted right would index before the start of
// kDigits. The tests need this form because the server's reply is one line of tab-separated
// fields, in which a raw tab or newline would end a field or the reply.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Accepts 8-4-4-4-12 groups of lower-case hex digits joined by dashes, 36 characters in all.
// Upper-case digits are refused, and the digits' values are not looked at beyond that.
bool IsToken(const std::string& s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = s[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

TEST_F(E2eTest, OnceTaskGetsItsAnswerAndSendsItsRequestLineHeadersAndBody) {
  // The length is given because the literal holds a zero byte: 9 characters, the zero and 11 more
  // make 21. Without it the string would stop after "hello e2e" and the test would no longer show
  // that a zero survives the round trip.
  const std::string body = std::string("hello e2e\0with a zero", 21);
  ICmdTask* pTask = NewTask("demo", "echo", body);
  pTask->SetCacheKey("ck-wire");
  pTask->SetUserId("u-42");
  ASSERT_TRUE(pTask->Start());
  ASSERT_TRUE(m_probe.WaitAnswers(pTask->GetTaskId(), 1, kDeadline));

  const TaskProbe::Events events = m_probe.Of(pTask->GetTaskId());
  ASSERT_EQ(1u, events.size());
  EXPECT_TRUE(events[0].bResult);
  EXPECT_EQ(1, events[0].nSeqNo);
  EXPECT_TRUE(events[0].bComplete);
  EXPECT_TRUE(events[0].bDataOk);
  EXPECT_EQ(body, events[0].data);

  // The map is a non-const copy so that [] can be used: a field the server did not report reads as
  // "" and fails its own check instead of ending the test.
  auto wire = m_server.Last("demo", "echo");
  EXPECT_EQ("POST", wire["method"]);
  EXPECT_EQ("/DORevEdo/demo/echo.qksvr", wire["target"]);
  EXPECT_EQ("application/x-www-form-urlencoded", wire["content-type"]);
  EXPECT_EQ("e2e", wire["appid"]);
  EXPECT_EQ("1", wire["cookie-matched"]);
  EXPECT_EQ("1", wire["params-ok"]);
  EXPECT_EQ("ck-wire", wire["cachekey"]);
  EXPECT_EQ("u-42", wire["uid"]);
  EXPECT_EQ("TW", wire["lang"]);
  EXPECT_TRUE(IsToken(wire["token"])) << wire["token"];
  EXPECT_EQ(Hex(body), wire["body"]);
}

TEST_F(E2eTest, MultiPartGzipAnswerArrivesPartByPart) {
  ICmdTask* pTask = NewTask("e2e", "multi", "body");
  ASSERT_TRUE(pTask->Start());
  const long id = pTask->GetTaskId();
  // One answer covers all three parts, since only a complete part or a status counts as an answer.
  // Parts 1 and 2 add events but no answer, and part 3 completes the first one.
  ASSERT_TRUE(m_probe.WaitAnswers(id, 1, kDeadline));
  const TaskProbe::Events events = m_probe.Of(id);
  // This has to be an ASSERT: the loop below indexes three events, and with fewer it would read
  // past the end of the vector.
  ASSERT_EQ(3u, events.size());
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(events[i].bResult);
    EXPECT_EQ(i + 1, events[i].nSeqNo);
    EXPECT_EQ(3, events[i].nTotalNo);
    EXPECT_EQ(i == 2, events[i].bComplete != 0);
    EXPECT_EQ(Repeat("gzip part " + std::to_string(i + 1) + "|", 300), events[i].data);
  }
}

TEST_F(E2eTest, SecondRunIsServedFromTheDiskCacheWithoutARequest) {
  ICmdTask* pFirst = NewTask("e2e", "cached", "body");
  pFirst->SetCacheKey("k1");
  // Counts are compared with a baseline because the server outlives a single test and may already
  // have seen this command.
  const long nBefore = m_server.Count("e2e", "cached");
  ASSERT_TRUE(pFirst->Start());
  ASSERT_TRUE(m_probe.WaitAnswers(pFirst->GetTaskId(), 1, kDeadline));
  EXPECT_EQ(nBefore + 1, m_server.Count("e2e", "cached"));
  Release(pFirst);

  ICmdTask* pSecond = NewTask("e2e", "cached", "body");
  // The same module, command and cache key as the first run are what let this task find the stored
  // answer.
  pSecond->SetCacheKey("k1");
  ASSERT_TRUE(pSecond->Start());
  ASSERT_TRUE(m_probe.WaitAnswers(pSecond->GetTaskId(), 1, kDeadline));
  const TaskProbe::Events events = m_probe.Of(pSecond->GetTaskId());
  ASSERT_EQ(1u, events.size());
  EXPECT_TRUE(events[0].bResult);
  EXPECT_EQ("an answer kept on disk", events[0].data);
  // The count is still one above the baseline, so the second answer cannot have come from the
  // server. The data check alone would not show that, as both sources give the same text.
  EXPECT_EQ(nBefore + 1, m_server.Count("e2e", "cached"));
}

TEST_F(E2eTest, ETagOfTheAnswerComesBackAndIsAnsweredWith304) {
  ICmdTask* pTask = NewTask("demo", "versioned", "body");
  const long id = pTask->GetTaskId();
  ASSERT_TRUE(pTask->Start());
  ASSERT_TRUE(m_probe.WaitAnswers(id, 1, kDeadline));
  // A new request is composed after Cancel, with the ETag just received.
  pTask->Cancel();
  ASSERT_TRUE(pTask->Start());
  // The record runs on across both starts of the task, so the second run is awaited as answer 2,
  // not as a new answer 1. The first is a complete part, the second a status.
  ASSERT_TRUE(m_probe.WaitAnswers(id, 2, kDeadline));
  const TaskProbe::Events events = m_probe.Of(id);
  ASSERT_EQ(2u, events.size());
  EXPECT_TRUE(events[0].bResult);
  // A 304 reaches the sink through OnCmdStatus with its code, not as a result, so there is no part
  // to fetch for it.
  EXPECT_FALSE(events[1].bResult);
  EXPECT_EQ(304, events[1].nCode);
  EXPECT_EQ("", events[1].text);
}

struct FailureCase {
  const char* command;
  const char* text;  // nullptr: the transport's or the decoder's text
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of FailureCase. It makes a failing case show its command instead of the struct's raw bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.command; }

class E2eFailureTest : public E2eTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(E2eFailureTest, EachRunReportsOneStatus500WithItsText) {
  const FailureCase& c = GetParam();
  for (const TaskEvent& e : RunFailingRepeatedly(c.command)) {
    if (c.text != nullptr) {
      EXPECT_EQ(c.text, e.text);
    } else {
      // Either text is accepted for this case, and the one received is streamed so that a third
      // text shows up in the failure message.
      EXPECT_TRUE(e.text == "Unkown Error!" || e.text == "Parse Data Error!") << e.text;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, E2eFailureTest,
    ::testing::Values(FailureCase{"qk404", "no such report"},    // HTTP 404 with "QK_Error"
                      FailureCase{"plain404", "Unkown Error!"},  // HTTP 404 without it
                      FailureCase{"nosuch", "unknown command e2e/nosuch"},  // the server's 404
                      FailureCase{"failing", "busy today"},  // a frame with X-CODE 500, X-DESC
                      FailureCase{"truncated", "Parse Data Error!"},  // ends inside a frame
                      FailureCase{"cut", nullptr}),  // the server closes inside a frame
    [](const ::testing::TestParamInfo<FailureCase>& param) {
      // The command becomes the last part of the test's name, as in
      // "Answers/E2eFailureTest.EachRunReportsOneStatus500WithItsText/qk404". GoogleTest wants
      // such names unique and made of letters, digits and underscores, so a command with a dash,
      // such as "stall-fini", could not be added here unchanged.
      return std::string(param.param.command);
    });

TEST_F(E2eTest, ConnectionRefusedReportsUnknownError) {
  Connect(ServerLink::RefusingAddress());
  // The periodic mode makes the task run again by itself, so two statuses show that a refused
  // connection does not end the repetition.
  ICmdTask* pTask = NewTask("e2e", "cached", "body", CMD_RUN_PERIODIC);
  pTask->SetInterval(1000);
  ASSERT_TRUE(pTask->Start());
  ASSERT_TRUE(m_probe.WaitAnswers(pTask->GetTaskId(), 2, kDeadline));
  // More runs may have reported since the wait ended. The loop checks whatever the record holds by
  // now, not exactly two events.
  for (const TaskEvent& e : m_probe.Of(pTask->GetTaskId())) {
    EXPECT_EQ(500, e.nCode);
    EXPECT_EQ("Unkown Error!", e.text);
  }
}

TEST_F(E2eTest, StalledServerEndsInTheTimeoutAndTheTaskRunsAgain) {
  // The second run proves the first left the task idle.
  for (const TaskEvent& e : RunFailingRepeatedly("stall", 1000)) EXPECT_EQ("Unkown Error!", e.text);
}

TEST_F(E2eTest, PeriodicAndRefreshTasksRunAgain) {
  // tick expires an hour before it is sent, so a refresh task finds it
  // expired at its next check.
  for (long mode : {CMD_RUN_PERIODIC, CMD_RUN_REFRESH}) {
    SCOPED_TRACE(mode);
    ICmdTask* pTask = NewTask("e2e", "tick", "body", mode);
    pTask->SetInterval(1000);
    ASSERT_TRUE(pTask->Start());
    // Three answers from a single Start mean that the task repeated itself twice. One repeat more
    // than the minimum shows that a repeated run schedules the next one too.
    ASSERT_TRUE(m_probe.WaitAnswers(pTask->GetTaskId(), 3, kDeadline));
    for (const TaskEvent& e : m_probe.Of(pTask->GetTaskId())) {
      EXPECT_TRUE(e.bResult);
      EXPECT_EQ("tick", e.data);
    }
    // Ends this mode's task before the next pass makes its own, so that a task still repeating
    // does not run beside it.
    Release(pTask);
  }
}

TEST_F(E2eTest, CancelInTheMiddleOfARequestEndsIt) {
  ICmdTask* pTask = NewTask("e2e", "drip-cancel", "body");
  const long id = pTask->GetTaskId();
  ASSERT_TRUE(pTask->Start());
  // The answer drips in over seconds; cancel after its first part.
  ASSERT_TRUE(m_probe.WaitUntil(
      id, [](const TaskProbe::Events& e) { return !e.empty(); }, kDeadline));
  pTask->Cancel();
  EXPECT_TRUE(pTask->IsCancelled());
  // Taken after Cancel has returned, as the baseline for the last check. The wait that follows is
  // expected to fail, so a passing run spends its full 6000 ms there. If one part was recorded
  // here, at most two may be there at the end.
  const size_t nAtCancel = m_probe.Of(id).size();
  // Had the request gone on, its last part would come within a few seconds.
  EXPECT_FALSE(m_probe.WaitUntil(
      id,
      [](const TaskProbe::Events& events) {
        for (const TaskEvent& e : events)
          if (e.bComplete) return true;
        return false;
      },
      6000));
  EXPECT_LE(m_probe.Of(id).size(), nAtCancel + 1);  // one report may have been under way
}

TEST_F(E2eTest, ReleaseInTheMiddleOfARequestLeavesTheServiceWorking) {
  ICmdTask* pStalled = NewTask("e2e", "stall-release", "body");
  // The id is kept because the task is not touched again after Release, while its record is still
  // looked up at the end.
  const long stalledId = pStalled->GetTaskId();
  const long nBefore = m_server.Count("e2e", "stall-release");
  ASSERT_TRUE(pStalled->Start());
  // Waiting for the server's count makes sure the request is really in progress when the task is
  // released. Start alone does not show that the request has left.
  ASSERT_EQ(nBefore + 1, m_server.WaitFor("e2e", "stall-release", nBefore + 1, kDeadline));
  // Made before the release, so that it cannot get the released task's id.
  ICmdTask* pNext = NewTask("e2e", "barrier", "body");
  Release(pStalled);

  ASSERT_TRUE(pNext->Start());
  ASSERT_TRUE(m_probe.WaitAnswers(pNext->GetTaskId(), 1, kDeadline));
  EXPECT_TRUE(m_probe.Of(pNext->GetTaskId())[0].bResult);
  // Checked only after the next task's answer has arrived, which gives a stray report of the
  // released task time to show up. An id without events yields an empty record.
  EXPECT_TRUE(m_probe.Of(stalledId).empty());
}

TEST_F(E2eTest, FiniWithRequestsInFlightStopsThemAll) {
  ICmdTask* pStalled = NewTask("e2e", "stall-fini", "body");
  ICmdTask* pDripping = NewTask("e2e", "drip-fini", "body");
  // The expected counts are read before the starts. Read afterwards, they might already include
  // the new requests, and the waits below would then ask for one too many.
  const long nStalled = m_server.Count("e2e", "stall-fini") + 1;
  const long nDripping = m_server.Count("e2e", "drip-fini") + 1;
  ASSERT_TRUE(pStalled->Start());
  ASSERT_TRUE(pDripping->Start());
  ASSERT_EQ(nStalled, m_server.WaitFor("e2e", "stall-fini", nStalled, kDeadline));
  ASSERT_EQ(nDripping, m_server.WaitFor("e2e", "drip-fini", nDripping, kDeadline));
  // The flag follows the state of the library: cleared before it is shut down and set again only
  // once Init has returned 1. If that ASSERT leaves the test early, the flag stays false.
  m_bStarted = false;
  zaZadIveDisconnect();
  zaZadIveFini();
  // The library is usable again afterwards.
  ASSERT_EQ(1, zaZadIveInit(NULL, CString(m_dir.string().c_str()), "e2e", ""));
  m_bStarted = true;
  Connect(m_server.Address());
  // Nothing from before Fini is used again: the service is fetched anew, the probe is registered
  // with it, and the two old task pointers are left alone.
  IQKCmdService* pService = zaZadIveGetService();
  ASSERT_NE(nullptr, pService);
  pService->AddEventSink(&m_probe);
  m_pService = pService;
  ICmdTask* pTask = NewTask("e2e", "barrier", "body");
  ASSERT_TRUE(pTask->Start());
  // Looks for the barrier's own text instead of counting answers, so a status or another task's
  // data under the same id would not satisfy it.
  EXPECT_TRUE(m_probe.WaitUntil(
      pTask->GetTaskId(),
      [](const TaskProbe::Events& events) {
        for (const TaskEvent& e : events)
          if (e.data == "an answer kept on disk") return true;
        return false;
      },
      kDeadline));
}

}  // namespace
