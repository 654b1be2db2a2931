// Each run of a task sends the request of the settings of that moment: the
// service's server and cookie, the task's names, user id and body. A Start
// that comes during a run is carried out when that run ends.
#include <functional>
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

using RequestSettingsTest = ScheduleTest;

const char kUnknownError[] = "Unkown Error!";

std::string UrlLine(DORevEdo::CCmdTask* pTask, const CString& strServer) {
  return "[" + std::to_string(pTask->GetTaskId()) + "]HttpRequest URL[http://" +
         std::string(strServer.GetString()) + "/DORevEdo/mod/cmd.qksvr]";
}

// Without a server nothing goes out: each such run reports one failure and
// leaves the task idle.
TEST_F(RequestSettingsTest, RunWithoutServerIsNotSent) {
  m_server.SetAnswer([](int n) { return Part(n); });
  DORevEdo::CCmdTask* pTask = BodyTask(DORevEdo::CMD_RUN_ONCE);
  ASSERT_TRUE(pTask->Start());
  ASSERT_TRUE(m_sink.WaitForCount(1));
  m_svc.Disconnect();
  for (size_t n = 2; n <= 3; ++n) {
    ASSERT_TRUE(pTask->Start());
    ASSERT_TRUE(m_sink.WaitForCount(n));
  }
  const std::vector<Event> events = Settled();
  ASSERT_EQ(3u, events.size());
  EXPECT_FALSE(events[0].bStatus);
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_TRUE(events[i].bStatus);
    EXPECT_EQ(500, events[i].nA);
    EXPECT_EQ(kUnknownError, events[i].strText);
  }
  EXPECT_FALSE(DORevEdo::CCmdTaskTestPeer::IsInProgress(pTask));
  EXPECT_EQ(1u, m_server.Requests().size());
}

// After a new Connect and a new user id the same task goes to the new
// server with the new cookie and user id; the log names the URL sent.
TEST_F(RequestSettingsTest, ExistingTaskFollowsConnectAndUserId) {
  TestServer serverB;
  m_server.SetAnswer([](int n) { return Part(n); });
  serverB.SetAnswer([](int n) { return Part(n); });
  DORevEdo::CCmdTask* pTask = BodyTask(DORevEdo::CMD_RUN_ONCE);
  pTask->SetUserId("uidA");
  ASSERT_TRUE(pTask->Start());
  ASSERT_TRUE(m_sink.WaitForCount(1));

  ASSERT_TRUE(m_svc.Connect(serverB.Address(), "cookie-of-b"));
  pTask->SetUserId("uidB");
  ASSERT_TRUE(pTask->Start());
  ASSERT_TRUE(serverB.WaitForRequests(1));
  ASSERT_TRUE(m_sink.WaitForCount(2));

  const std::vector<SeenRequest> onA = m_server.Requests();
  const std::vector<SeenRequest> onB = serverB.Requests();
  ASSERT_EQ(1u, onA.size());
  ASSERT_EQ(1u, onB.size());
  EXPECT_EQ("very-secret-cookie", onA[0].headers.at("QK-COOKIE"));
  EXPECT_EQ("uidA", onA[0].command.params.uid);
  EXPECT_EQ("/DORevEdo/mod/cmd.qksvr", onB[0].path);
  EXPECT_EQ("cookie-of-b", onB[0].headers.at("QK-COOKIE"));
  EXPECT_EQ("app", onB[0].headers.at("APPID"));
  EXPECT_EQ("uidB", onB[0].command.params.uid);
  EXPECT_EQ(onA[0].command.params.token, onB[0].command.params.token);

  const std::string log = ReadFileBytes(g_Log.GetFileName());
  EXPECT_NE(std::string::npos, log.find(UrlLine(pTask, m_server.Address())));
  EXPECT_NE(std::string::npos, log.find(UrlLine(pTask, serverB.Address())));
  EXPECT_EQ(std::string::npos, log.find("cookie-of-b"));
}

// Every setting that goes into the URL, the headers or the parameter lines
// reaches the next request.
TEST_F(RequestSettingsTest, EachSettingReachesTheNextRequest) {
  m_server.SetAnswer([](int n) { return Part(n); });
  const struct {
    const char* pszName;
    std::function<void(DORevEdo::CCmdTask*)> change;
    std::function<void(const SeenRequest&)> check;
  } steps[] = {
      {"first", [](DORevEdo::CCmdTask*) {},
       [](const SeenRequest& r) { EXPECT_EQ("/DORevEdo/mod/cmd.qksvr", r.path); }},
      {"module", [](DORevEdo::CCmdTask* p) { p->SetModule("mod2"); },
       [](const SeenRequest& r) { EXPECT_EQ("/DORevEdo/mod2/cmd.qksvr", r.path); }},
      {"command", [](DORevEdo::CCmdTask* p) { p->SetCommand("cmd2"); },
       [](const SeenRequest& r) { EXPECT_EQ("/DORevEdo/mod2/cmd2.qksvr", r.path); }},
      {"cache key", [](DORevEdo::CCmdTask* p) { p->SetCacheKey("key2"); },
       [](const SeenRequest& r) { EXPECT_EQ("key2", r.command.params.cacheKey); }},
      {"user id", [](DORevEdo::CCmdTask* p) { p->SetUserId("uid2"); },
       [](const SeenRequest& r) { EXPECT_EQ("uid2", r.command.params.uid); }},
      {"body", [](DORevEdo::CCmdTask* p) { p->SetBody("body2", 5); },
       [](const SeenRequest& r) { EXPECT_EQ("body2", r.command.body); }},
      {"cookie",
       [this](DORevEdo::CCmdTask*) {
         ASSERT_TRUE(m_svc.Connect(m_server.Address(), "second-cookie"));
       },
       [](const SeenRequest& r) {
         EXPECT_EQ("second-cookie", r.headers.at("QK-COOKIE"));
         EXPECT_EQ("/DORevEdo/mod2/cmd2.qksvr", r.path);
         EXPECT_EQ("key2", r.command.params.cacheKey);
         EXPECT_EQ("uid2", r.command.params.uid);
         EXPECT_EQ("body2", r.command.body);
       }},
  };
  DORevEdo::CCmdTask* pTask = BodyTask(DORevEdo::CMD_RUN_ONCE);
  size_t n = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.pszName);
    step.change(pTask);
    ++n;
    ASSERT_TRUE(pTask->Start());
    ASSERT_TRUE(m_server.WaitForRequests(n));
    ASSERT_TRUE(m_sink.WaitForCount(n));
    step.check(m_server.Requests()[n - 1]);
  }
}

// The ETag time alone does not make a new request: the one of the request
// as first composed goes out again. Any other change composes the request
// afresh, and then the latest ETag time goes with it.
TEST_F(RequestSettingsTest, ETagTimeChangesOnlyWithARecomposedRequest) {
  const time_t base = 1700000000;
  m_server.SetAnswer([base](int n) { return Part(n, HeaderLines().ETag(base + n)); });
  DORevEdo::CCmdTask* pTask = BodyTask(DORevEdo::CMD_RUN_ONCE);
  for (size_t n = 1; n <= 2; ++n) {
    ASSERT_TRUE(pTask->Start());
    ASSERT_TRUE(m_sink.WaitForCount(n));
  }
  pTask->SetUserId("other");
  ASSERT_TRUE(pTask->Start());
  ASSERT_TRUE(m_sink.WaitForCount(3));
  const std::vector<SeenRequest> requests = m_server.Requests();
  ASSERT_EQ(3u, requests.size());
  EXPECT_EQ(qkframes::FormatWireTime(0), requests[0].command.params.etag);
  EXPECT_EQ(qkframes::FormatWireTime(0), requests[1].command.params.etag);
  EXPECT_EQ(qkframes::FormatWireTime(base + 2), requests[2].command.params.etag);
}

// A periodic task whose first run came before there was a server reaches
// the server once it is connected.
TEST_F(RequestSettingsTest, PeriodicTaskStartedBeforeConnectRunsAfterIt) {
  m_svc.Disconnect();
  m_server.SetAnswer([](int n) { return Part(n); });
  DORevEdo::CCmdTask* pTask = BodyTask(DORevEdo::CMD_RUN_PERIODIC, 3600 * 1000);
  ASSERT_TRUE(pTask->Start());
  ASSERT_TRUE(m_sink.WaitForCount(1));
  EXPECT_FALSE(DORevEdo::CCmdTaskTestPeer::IsInProgress(pTask));

  ASSERT_TRUE(m_svc.Connect(m_server.Address(), "very-secret-cookie"));
  m_ticks.Advance(2 * 3600 * 1000);
  ASSERT_TRUE(m_server.WaitForRequests(1));
  ASSERT_TRUE(m_sink.WaitForCount(2));
  const std::vector<Event> events = Settled();
  EXPECT_TRUE(events[0].bStatus);
  EXPECT_EQ(kUnknownError, events[0].strText);
  EXPECT_FALSE(events[1].bStatus);
  EXPECT_EQ("very-secret-cookie", m_server.Requests()[0].headers.at("QK-COOKIE"));
}

// A Start during a run is carried out when that run ends, not at a timer
// tick: with the service disconnected no tick runs any task, yet the
// deferred run takes place (and, with no server, reports its failure).
TEST_F(RequestSettingsTest, DeferredStartRunsWhenTheRunEnds) {
  m_server.Hold();
  m_server.StallAfterContent();
  m_server.SetAnswer(
      [](int n) { return Part(n) + qkframes::TextFrame(std::string(1000, 'p'), 6); });
  DORevEdo::CCmdTask* pTask = BodyTask(DORevEdo::CMD_RUN_ONCE);
  ASSERT_TRUE(pTask->Start());
  ASSERT_TRUE(m_sink.WaitForCount(1));  // the answer is in, the run goes on
  ASSERT_TRUE(pTask->Start());
  Barrier();  // the Start's run has found the first one under way
  m_svc.Disconnect();
  m_server.Release();
  ASSERT_TRUE(m_sink.WaitForCount(2));
  const std::vector<Event> events = Settled();
  ASSERT_EQ(2u, events.size());
  EXPECT_FALSE(events[0].bStatus);
  EXPECT_TRUE(events[1].bStatus);
  EXPECT_EQ(kUnknownError, events[1].strText);
  EXPECT_EQ(1u, m_server.Requests().size());
  EXPECT_FALSE(DORevEdo::CCmdTaskTestPeer::IsInProgress(pTask));
}

}  // namespace
}  // namespace tasktest
