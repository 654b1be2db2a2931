// The task with its real HTTP handler against a small local server: the
// request on the wire, runs on Start and on the timer, Cancel and Release in
// the middle of a request.
#include <string>
#include <vector>

#include "ScheduleTestUtil.h"
#include "outside/WZLog.h"
#include "task/CmdTaskTestPeer.h"

namespace tasktest {
namespace {

using qkframes::Encoding;
using qkframes::HeaderLines;
using qkframes::OkFrame;

TEST_F(ScheduleTest, RequestOnTheWire) {
  m_server.SetAnswer([](int n) { return Part(n); });
  DORevEdo::CCmdTask* pTask = BodyTask(DORevEdo::CMD_RUN_ONCE, 0, "key");
  pTask->SetUserId("u1");
  const std::string body("x\0y", 3);
  pTask->SetBody(body.data(), 3);
  ASSERT_TRUE(pTask->Start());
  ASSERT_TRUE(m_sink.WaitForCount(1));

  const std::vector<SeenRequest> requests = m_server.Requests();
  ASSERT_EQ(1u, requests.size());
  const SeenRequest& r = requests[0];
  EXPECT_EQ("/DORevEdo/mod/cmd.qksvr", r.path);
  EXPECT_EQ("very-secret-cookie", r.headers.at("QK-COOKIE"));
  EXPECT_EQ("app", r.headers.at("APPID"));
  EXPECT_EQ("key", r.command.params.cacheKey);
  EXPECT_EQ("EN", r.command.params.lang);
  EXPECT_EQ("u1", r.command.params.uid);
  EXPECT_EQ(std::string(pTask->GetToken().GetString()), r.command.params.token);
  EXPECT_EQ(body, r.command.body);

  // The cookie is a secret: it never reaches the log.
  EXPECT_EQ(std::string::npos, ReadFileBytes(g_Log.GetFileName()).find("very-secret-cookie"));
}

// A once task sends on every Start, however its last run ended.
TEST_F(ScheduleTest, OnceTaskSendsOnEveryStart) {
  m_server.SetAnswer([](int n) { return n == 2 ? std::string("\x02garbage") : Part(n); });
  DORevEdo::CCmdTask* pTask = BodyTask(DORevEdo::CMD_RUN_ONCE);
  for (size_t n = 1; n <= 3; ++n) {
    ASSERT_TRUE(pTask->Start());
    ASSERT_TRUE(m_sink.WaitForCount(n)) << "run " << n;
  }
  const std::vector<Event> events = Settled();
  ASSERT_EQ(3u, events.size());
  EXPECT_FALSE(events[0].bStatus);
  EXPECT_TRUE(events[1].bStatus);  // the answer ended inside a frame
  EXPECT_EQ(500, events[1].nA);
  EXPECT_FALSE(events[2].bStatus);
  EXPECT_EQ(3u, m_server.Requests().size());
}

// A run reports one failure: a frame too long for any answer, refused by the
// decoder, is it, and the answer then ending inside a frame adds no second.
TEST_F(ScheduleTest, OneFailurePerRun) {
  m_server.SetAnswer([](int n) {
    return n == 2 ? Part(n) : qkframes::TextFrame(std::string(70000, 'x')) + "\x02garbage";
  });
  DORevEdo::CCmdTask* pTask = BodyTask(DORevEdo::CMD_RUN_ONCE);
  ASSERT_TRUE(pTask->Start());
  ASSERT_TRUE(m_sink.WaitForCount(1));
  ASSERT_TRUE(pTask->Start());  // its answer comes after every report of the first run
  ASSERT_TRUE(m_sink.WaitForCount(2));
  const std::vector<Event> events = Settled();
  ASSERT_EQ(2u, events.size());
  EXPECT_TRUE(events[0].bStatus);
  EXPECT_EQ(500, events[0].nA);
  EXPECT_EQ("Parse Data Error!", events[0].strText);
  EXPECT_FALSE(events[1].bStatus);
}

// A Start while the request is still under way (its answer is in, the
// connection not yet closed) is not dropped: it runs once the request ends.
TEST_F(ScheduleTest, StartDuringARequestRunsAfterIt) {
  m_server.Hold();
  m_server.StallAfterContent();
  m_server.SetAnswer(
      [](int n) { return Part(n) + qkframes::TextFrame(std::string(1000, 'p'), 6); });
  DORevEdo::CCmdTask* pTask = BodyTask(DORevEdo::CMD_RUN_ONCE);
  ASSERT_TRUE(pTask->Start());
  ASSERT_TRUE(m_sink.WaitForCount(1));
  EXPECT_TRUE(DORevEdo::CCmdTaskTestPeer::IsInProgress(pTask));
  ASSERT_TRUE(pTask->Start());
  Barrier();  // the Start's run has found the request under way
  EXPECT_EQ(1u, m_server.Requests().size());
  m_server.Release();
  ASSERT_TRUE(m_server.WaitForRequests(2));
  ASSERT_TRUE(m_sink.WaitForCount(2));
}

// The answer's state that the handler reads begins anew with each run.
TEST_F(ScheduleTest, AnswerStateBeginsAnewWithEachRun) {
  m_server.SetAnswer([](int n) { return Part(n); });
  DORevEdo::CCmdTask* pTask = BodyTask(DORevEdo::CMD_RUN_ONCE);
  ASSERT_TRUE(pTask->Start());
  ASSERT_TRUE(m_sink.WaitForCount(1));
  long nLastSeqNo = 0, nTotalNo = 0;
  EXPECT_TRUE(pTask->IsAnswerEnded());
  pTask->GetAnswerProgress(&nLastSeqNo, &nTotalNo);
  EXPECT_EQ((std::vector<long>{1, 1}), (std::vector<long>{nLastSeqNo, nTotalNo}));

  m_server.Hold();
  ASSERT_TRUE(pTask->Start());
  ASSERT_TRUE(m_server.WaitForRequests(2));
  EXPECT_FALSE(pTask->IsAnswerEnded());
  pTask->GetAnswerProgress(&nLastSeqNo, &nTotalNo);
  EXPECT_EQ((std::vector<long>{0, 0}), (std::vector<long>{nLastSeqNo, nTotalNo}));
  m_server.Release();
  ASSERT_TRUE(m_sink.WaitForCount(2));
  EXPECT_TRUE(pTask->IsAnswerEnded());
}

// The timer runs a periodic task again once its interval has passed on the
// steady clock, with the settings of that moment; the server time has no say.
TEST_F(ScheduleTest, PeriodicTaskRunsWhenItsTimeHasCome) {
  m_server.SetAnswer([](int n) { return Part(n); });
  DORevEdo::CCmdTask* pTask = BodyTask(DORevEdo::CMD_RUN_PERIODIC, 3600 * 1000);
  pTask->SetUserId("first");
  ASSERT_TRUE(pTask->Start());
  ASSERT_TRUE(m_sink.WaitForCount(1));
  // The part is reported before its run has ended; closing the transport
  // ends it for certain, so that the checks below see an idle task.
  pTask->CloseTransport();
  pTask->CheckTimer();  // an hour early: nothing
  EXPECT_FALSE(DORevEdo::CCmdTaskTestPeer::IsInProgress(pTask));
  ShiftClock(2 * 3600);  // a later server time brings no run either
  pTask->CheckTimer();
  EXPECT_FALSE(DORevEdo::CCmdTaskTestPeer::IsInProgress(pTask));

  pTask->SetUserId("second");
  m_ticks.Advance(3600 * 1000);
  ASSERT_TRUE(m_server.WaitForRequests(2));
  ASSERT_TRUE(m_sink.WaitForCount(2));
  const std::vector<SeenRequest> requests = m_server.Requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ("first", requests[0].command.params.uid);
  EXPECT_EQ("second", requests[1].command.params.uid);
  EXPECT_EQ(requests[0].command.params.token, requests[1].command.params.token);
}

// Periodic runs keep to deadlines an interval apart on the steady clock:
// the time an answer takes shifts none of the runs after it, and a run
// that comes late is one run, followed by the next deadline of the grid.
TEST_F(ScheduleTest, PeriodicRunsKeepTheirDeadlinesWhateverTheirAnswersTake) {
  m_server.SetAnswer([](int n) { return Part(n); });
  DORevEdo::CCmdTask* pTask = BodyTask(DORevEdo::CMD_RUN_PERIODIC, 1000);
  ASSERT_TRUE(pTask->Start());  // the grid starts here
  ASSERT_TRUE(m_sink.WaitForCount(1));
  pTask->CloseTransport();  // the run is over for certain

  // The server holds each request, so that a run that starts stays in
  // progress for the checks.
  const struct {
    ULONGLONG nAdvance;  // on the steady clock, before the timer looks
    bool bDue;
    ULONGLONG nAnswerTakes;  // on the steady clock, once the run is sent
  } steps[] = {
      {1000, true, 900},  // a slow answer, 900 ms of the interval
      {99, false, 0},     // 1999: not yet
      {1, true, 0},       // 2000: on time all the same
      {2500, true, 0},    // 4500: late, and one run for the two missed
      {400, false, 0},    // 4900
      {100, true, 0},     // 5000: back on the grid
  };
  size_t nRuns = 1;
  for (const auto& step : steps) {
    SCOPED_TRACE("after " + std::to_string(step.nAdvance) + " ms, run " +
                 std::to_string(nRuns + 1));
    m_server.Hold();
    m_ticks.Advance(step.nAdvance);
    pTask->CheckTimer();
    ASSERT_EQ(step.bDue, DORevEdo::CCmdTaskTestPeer::IsInProgress(pTask) != FALSE);
    if (step.bDue) {
      ++nRuns;
      ASSERT_TRUE(m_server.WaitForRequests(nRuns));
      m_ticks.Advance(step.nAnswerTakes);
    }
    m_server.Release();
    ASSERT_TRUE(m_sink.WaitForCount(nRuns));
    pTask->CloseTransport();
  }
  EXPECT_EQ(nRuns, m_server.Requests().size());
  for (const Event& e : Settled()) EXPECT_FALSE(e.bStatus);
}

// Moving the server time back an hour leaves a periodic task running on its
// interval.
TEST_F(ScheduleTest, PeriodicTaskKeepsRunningAfterTheServerTimeGoesBack) {
  m_server.SetAnswer([](int n) { return Part(n); });
  DORevEdo::CCmdTask* pTask = BodyTask(DORevEdo::CMD_RUN_PERIODIC, 1000);
  ASSERT_TRUE(pTask->Start());
  ASSERT_TRUE(m_sink.WaitForCount(1));
  ShiftClock(-3600);
  for (size_t n = 2; n <= 3; ++n) {
    m_ticks.Advance(1000);
    ASSERT_TRUE(m_server.WaitForRequests(n)) << "run " << n;
    ASSERT_TRUE(m_sink.WaitForCount(n)) << "run " << n;
  }
  for (const Event& e : Settled()) EXPECT_FALSE(e.bStatus);
}

// An answer past the limit on its inflated size, from the server through
// the handler: one "Parse Data Error!" for the run, no part after it.
TEST_F(ScheduleTest, AnswerPastTheSizeLimitEndsWithOneReport) {
  struct Limits {
    Limits() { DORevEdo::CCmdTask::SetAnswerLimits(100000, 100); }
    ~Limits() {
      DORevEdo::CCmdTask::SetAnswerLimits(DORevEdo::CCmdTask::kDefaultMaxAnswerBytes,
                                          DORevEdo::CCmdTask::kDefaultMaxAnswerParts);
    }
  } limits;
  m_server.SetAnswer([](int) {
    std::string answer;
    for (long n = 1; n <= 5; ++n) {
      answer += OkFrame(std::string(40000, static_cast<char>('a' + n)), Encoding::kGzip,
                        HeaderLines().SeqNo(n).TotalNo(5));
    }
    return answer;
  });
  DORevEdo::CCmdTask* pTask = BodyTask(DORevEdo::CMD_RUN_ONCE);
  ASSERT_TRUE(pTask->Start());
  ASSERT_TRUE(m_sink.WaitForCount(3));
  ASSERT_TRUE(m_server.WaitForRequests(1));
  // The run has ended once a new Start is carried out at once.
  ASSERT_TRUE(pTask->Start());
  ASSERT_TRUE(m_server.WaitForRequests(2));
  ASSERT_TRUE(m_sink.WaitForCount(6));
  const std::vector<Event> events = Settled();
  ASSERT_EQ(6u, events.size());
  for (size_t nRun = 0; nRun < 2; ++nRun) {
    const Event* pRun = &events[nRun * 3];
    EXPECT_EQ((std::vector<long>{1, 2}), (std::vector<long>{pRun[0].nA, pRun[1].nA}));
    EXPECT_FALSE(pRun[0].bStatus);
    EXPECT_FALSE(pRun[1].bStatus);
    EXPECT_TRUE(pRun[2].bStatus);
    EXPECT_EQ(500, pRun[2].nA);
    EXPECT_EQ("Parse Data Error!", pRun[2].strText);
  }
}

// A refresh task runs again when the expiry that its answer carried has
// passed, and not before.
TEST_F(ScheduleTest, RefreshTaskRunsWhenItsAnswerHasExpired) {
  const time_t expire = Now() + 3600;
  m_server.SetAnswer([expire](int n) { return Part(n, HeaderLines().Expire(expire)); });
  DORevEdo::CCmdTask* pTask = BodyTask(DORevEdo::CMD_RUN_REFRESH);
  ASSERT_TRUE(pTask->Start());
  ASSERT_TRUE(m_sink.WaitForCount(1));
  pTask->CheckTimer();  // fresh for an hour: nothing

  const long long nShifted = static_cast<long long>(Now()) + 2 * 3600;
  ShiftClock(2 * 3600);
  ASSERT_TRUE(m_server.WaitForRequests(2));
  ASSERT_TRUE(m_sink.WaitForCount(2));
  EXPECT_GE(m_server.Requests()[1].nStamp, nShifted);
}

// A refresh task whose answer named no expiry tries again a minute later,
// a minute on the steady clock: moving the server time back changes nothing.
TEST_F(ScheduleTest, RefreshTaskRetriesAfterTheServerTimeGoesBack) {
  m_server.SetAnswer([](int n) { return Part(n); });
  DORevEdo::CCmdTask* pTask = BodyTask(DORevEdo::CMD_RUN_REFRESH);
  ASSERT_TRUE(pTask->Start());
  ASSERT_TRUE(m_sink.WaitForCount(1));
  pTask->CloseTransport();  // the run is over for certain, as above
  ShiftClock(-3600);
  pTask->CheckTimer();  // the minute has not passed
  EXPECT_FALSE(DORevEdo::CCmdTaskTestPeer::IsInProgress(pTask));
  m_ticks.Advance(61 * 1000);
  ASSERT_TRUE(m_server.WaitForRequests(2));
  ASSERT_TRUE(m_sink.WaitForCount(2));
}

// Cancel in the middle of a request: the task is idle at once, and its next
// Start composes the request afresh.
TEST_F(ScheduleTest, CancelInTheMiddleOfARequest) {
  m_server.Hold();
  m_server.SetAnswer([](int n) { return Part(n); });
  DORevEdo::CCmdTask* pTask = BodyTask(DORevEdo::CMD_RUN_ONCE);
  pTask->SetUserId("before");
  ASSERT_TRUE(pTask->Start());
  ASSERT_TRUE(m_server.WaitForRequests(1));
  EXPECT_TRUE(DORevEdo::CCmdTaskTestPeer::IsInProgress(pTask));
  pTask->Cancel();
  Barrier();  // the worker has closed the transport
  EXPECT_FALSE(DORevEdo::CCmdTaskTestPeer::IsInProgress(pTask));
  EXPECT_TRUE(m_sink.Events().empty());  // cut off, and cancelled: no report

  m_server.Release();
  pTask->SetUserId("after");
  ASSERT_TRUE(pTask->Start());
  ASSERT_TRUE(m_server.WaitForRequests(2));
  ASSERT_TRUE(m_sink.WaitForCount(1));
  const std::vector<SeenRequest> requests = m_server.Requests();
  EXPECT_EQ("before", requests[0].command.params.uid);
  EXPECT_EQ("after", requests[1].command.params.uid);
  EXPECT_EQ(requests[0].command.params.token, requests[1].command.params.token);
}

// Release while the answer is under way: the handler stops before the
// cache file would be written for the last time, and half an answer is
// never written: the expired file of the last answer stays as it was.
TEST_F(ScheduleTest, ReleaseInTheMiddleOfAnAnswer) {
  const std::string old = CacheFileBytes(Now() - 10, 0, 1, {{1, "old"}});
  WriteFileBytes(CacheFile(), old);
  m_server.Hold();
  m_server.StallAfterContent();
  // A skipped frame behind the part fills the transport's first reads, which
  // need not return before they are full.
  const std::string part1 =
      OkFrame("one", Encoding::kText, HeaderLines().SeqNo(1).TotalNo(2).Expire(Now() + 600)) +
      qkframes::TextFrame(std::string(1000, 'p'), 6);
  m_server.SetAnswer([part1](int) { return part1; });
  DORevEdo::CCmdTask* pTask = BodyTask(DORevEdo::CMD_RUN_ONCE, 0, "key");
  ASSERT_TRUE(pTask->Start());
  ASSERT_TRUE(m_sink.WaitForCount(1));  // part 1 of 2 is in
  pTask->Release();
  Barrier();  // destroyed
  EXPECT_EQ(old, ReadFileBytes(CacheFile()));
}

}  // namespace
}  // namespace tasktest
