// The task object without the network: settings, Start's checks, the
// flags, and the request it composes.
#include <string>
#include <vector>

#include "TaskTestUtil.h"
#include "task/CmdTaskTestPeer.h"
#include "tools/frames/Frames.h"

namespace tasktest {
namespace {

using qkframes::CommandRequest;
using qkframes::Encoding;
using qkframes::HeaderLines;
using qkframes::OkFrame;

std::string BodyOf(DORevEdo::CCmdTask* pTask) {
  BYTE* p = nullptr;
  UINT n = 0;
  DORevEdo::CCmdTaskTestPeer::BuildRequestBody(pTask, &p, &n);
  EXPECT_NE(nullptr, p);
  EXPECT_EQ(0, p[n]);  // one more zero, not counted
  std::string s(reinterpret_cast<char*>(p), n);
  delete[] p;
  return s;
}

// Builds the body afresh at each call, so a test sees the task's settings as they stand at that
// moment. A parse error marks the test as failed but does not end it.
CommandRequest ParsedBody(DORevEdo::CCmdTask* pTask) {
  CommandRequest request;
  std::string error;
  EXPECT_TRUE(qkframes::ParseRequestBody(BodyOf(pTask), &request, &error)) << error;
  return request;
}

using TaskTest = TaskTest;

// The task's id is its address as an ICmdTask, so that interface comes
// first in the object.
TEST_F(TaskTest, TaskIsFirstOfAllAnICmdTask) {
  DORevEdo::CCmdTask* pTask = NewTask();
  EXPECT_EQ(static_cast<void*>(pTask), static_cast<void*>(static_cast<DORevEdo::ICmdTask*>(pTask)));
  EXPECT_NE(static_cast<void*>(pTask), static_cast<void*>(static_cast<IRunTarget*>(pTask)));
}

TEST_F(TaskTest, StartChecksTheSettings) {
  const std::string nul("k\0ey", 4);
  const struct {
    const char* pszName;
    std::string module, command, key, uid, body;
    long nMode, nInterval;
    BOOL bStarted;
  } cases[] = {
      {"complete", "mod", "cmd", "key", "u", "x", DORevEdo::CMD_RUN_ONCE, 0, TRUE},
      {"no module", "", "cmd", "", "", "x", DORevEdo::CMD_RUN_ONCE, 0, FALSE},
      {"blank module", "  \t ", "cmd", "", "", "x", DORevEdo::CMD_RUN_ONCE, 0, FALSE},
      {"no command", "mod", "", "", "", "x", DORevEdo::CMD_RUN_ONCE, 0, FALSE},
      {"no body", "mod", "cmd", "key", "", "", DORevEdo::CMD_RUN_ONCE, 0, FALSE},
      {"periodic without interval", "mod", "cmd", "", "", "x", DORevEdo::CMD_RUN_PERIODIC, 0,
       FALSE},
      {"periodic with interval", "mod", "cmd", "", "", "x", DORevEdo::CMD_RUN_PERIODIC, 1500, TRUE},
      {"periodic with a negative interval", "mod", "cmd", "", "", "x", DORevEdo::CMD_RUN_PERIODIC,
       -5, FALSE},
      {"once with a negative interval", "mod", "cmd", "", "", "x", DORevEdo::CMD_RUN_ONCE, -1,
       FALSE},
      {"refresh without interval", "mod", "cmd", "", "", "x", DORevEdo::CMD_RUN_REFRESH, 0, TRUE},
      {"CR in the module", "m\rod", "cmd", "", "", "x", DORevEdo::CMD_RUN_ONCE, 0, FALSE},
      {"LF in the command", "mod", "c\nmd", "", "", "x", DORevEdo::CMD_RUN_ONCE, 0, FALSE},
      {"NUL in the cache key", "mod", "cmd", nul, "", "x", DORevEdo::CMD_RUN_ONCE, 0, FALSE},
      {"line break in the user id", "mod", "cmd", "", "u\r\nX-Lang:xx", "x", DORevEdo::CMD_RUN_ONCE,
       0, FALSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    DORevEdo::CCmdTask* pTask = NewTask();
    pTask->SetModule(CString(c.module.data(), static_cast<int>(c.module.size())));
    pTask->SetCommand(CString(c.command.data(), static_cast<int>(c.command.size())));
    pTask->SetCacheKey(CString(c.key.data(), static_cast<int>(c.key.size())));
    pTask->SetUserId(CString(c.uid.data(), static_cast<int>(c.uid.size())));
    pTask->SetBody(c.body.data(), static_cast<UINT>(c.body.size()));
    pTask->SetRunMode(c.nMode);
    pTask->SetInterval(c.nInterval);
    EXPECT_EQ(c.bStarted, pTask->Start());
  }
}

// The service's own settings go into the request too.
TEST_F(TaskTest, StartRefusesLineBreaksInServiceSettings) {
  const struct {
    const char* pszAppName;
    const char* pszLang;
  } cases[] = {{"app\r\nAPPID:x", "EN"}, {"app", "EN\nX-UID:root"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszAppName);
    DORevEdo::CQKCmdService svc;
    ASSERT_TRUE(svc.Init(m_dir.Str(), c.pszAppName, c.pszLang));
    DORevEdo::ICmdTask* pTask = svc.CreateTask();
    pTask->SetModule("mod");
    pTask->SetCommand("cmd");
    pTask->SetBody("x", 1);
    EXPECT_FALSE(pTask->Start());
  }
}

// Start queues a run, which a cache file answers; a Start that fails queues
// nothing.
TEST_F(TaskTest, FailedStartQueuesNothing) {
  WriteFileBytes(CacheFile(), CacheFileBytes(Now() + 3600, 0, 1, {{1, "cached"}}));
  DORevEdo::CCmdTask* pTask = NewTask("mod", "cmd", "key");
  pTask->SetBody("x", 1);
  pTask->SetRunMode(DORevEdo::CMD_RUN_PERIODIC);
  EXPECT_FALSE(pTask->Start());
  EXPECT_TRUE(Settled().empty());
  pTask->SetInterval(5000);
  EXPECT_TRUE(pTask->Start());
  ASSERT_TRUE(m_sink.WaitForCount(1));
  const std::vector<Event> events = Settled();
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ(pTask->GetTaskId(), events[0].nTaskId);
  EXPECT_EQ(1, events[0].nA);
  EXPECT_EQ(1, events[0].nC);
}

TEST_F(TaskTest, StartWithoutAnInitialisedServiceDoesNothing) {
  DORevEdo::CQKCmdService svc;  // no Init: no queue
  DORevEdo::ICmdTask* pTask = svc.CreateTask();
  pTask->SetModule("mod");
  pTask->SetCommand("cmd");
  pTask->SetBody("x", 1);
  EXPECT_TRUE(pTask->Start());
  pTask->Cancel();
  EXPECT_TRUE(pTask->IsCancelled());
}

TEST_F(TaskTest, SettersTrimOnlyModuleAndCommand) {
  DORevEdo::CCmdTask* pTask = NewTask();
  pTask->SetModule("  my mod\t");
  pTask->SetCommand("\r\n do it ");
  pTask->SetCacheKey(" key ");
  pTask->SetUserId(" uid ");
  EXPECT_EQ(CString("do it"), pTask->GetCommand());
  EXPECT_EQ(CString(" key "), pTask->GetCacheKey());
  const CommandRequest request = ParsedBody(pTask);
  EXPECT_EQ(" key ", request.params.cacheKey);
  EXPECT_EQ(" uid ", request.params.uid);
  EXPECT_NE(-1,
            DORevEdo::CCmdTaskTestPeer::GetRequestUrl(pTask).Find("/DORevEdo/my mod/do it.qksvr"));
}

// A stopped task would stay silent, so a not-modified frame is decoded after Stop to see whether
// the task still reports.
TEST_F(TaskTest, StopOnlyStopsPeriodicTasks) {
  const std::string k304 = qkframes::NotModifiedFrame();
  for (long nMode : {DORevEdo::CMD_RUN_ONCE, DORevEdo::CMD_RUN_REFRESH}) {
    DORevEdo::CCmdTask* pTask = NewTask();
    pTask->SetRunMode(nMode);
    pTask->Stop();
    int nConsumed;
    pTask->DecodeFrames(Bytes(k304), static_cast<int>(k304.size()), &nConsumed);
  }
  // One event from each of the two modes; a smaller count would mean that Stop had silenced one of
  // them.
  EXPECT_EQ(2u, Settled().size());
}

TEST_F(TaskTest, UrlKeepsServerAndBlanksAndEncodesTheRest) {
  ASSERT_TRUE(m_svc.Connect("example.com:8080", "cookie"));
  const struct {
    const char* pszModule;
    const char* pszCommand;
    const char* pszUrl;
  } cases[] = {
      {"mod", "cmd", "http://example.com:8080/DORevEdo/mod/cmd.qksvr"},
      {"my mod", "do it", "http://example.com:8080/DORevEdo/my mod/do it.qksvr"},
      {"my mod+x", "c&d=e", "http://example.com:8080/DORevEdo/my mod+x/c&d=e.qksvr"},
      {"a/b", "c?d#e", "http://example.com:8080/DORevEdo/a%2Fb/c%3Fd%23e.qksvr"},
      {"50%", "x", "http://example.com:8080/DORevEdo/50%25/x.qksvr"},
      {"a\\..\\b", "%2e%2e", "http://example.com:8080/DORevEdo/a%5C..%5Cb/%252e%252e.qksvr"},
      {"50%/x", "y\x01", "http://example.com:8080/DORevEdo/50%25%2Fx/y%01.qksvr"},
      {"..", ".", "http://example.com:8080/DORevEdo/%2E%2E/%2E.qksvr"},
      {"...", "a.b", "http://example.com:8080/DORevEdo/.../a.b.qksvr"},
  };
  for (const auto& c : cases) {
    DORevEdo::CCmdTask* pTask = NewTask(c.pszModule, c.pszCommand);
    EXPECT_EQ(CString(c.pszUrl), DORevEdo::CCmdTaskTestPeer::GetRequestUrl(pTask));
  }
  m_svc.Disconnect();
}

TEST_F(TaskTest, BodyIsTheBlockAZeroAndTheTasksBody) {
  DORevEdo::CCmdTask* pTask = NewTask();
  pTask->SetBody("first", 5);
  // The zero in the middle shows that SetBody goes by the length given and does not stop at a
  // terminator.
  const std::string body("a\0b", 3);
  pTask->SetBody(body.data(), 3);  // replaces the first
  const CString block = pTask->BuildHeaderBlock();
  const std::string raw = BodyOf(pTask);
  ASSERT_EQ(static_cast<size_t>(block.GetLength()) + 1 + 3, raw.size());
  // The last 4 bytes are the separating zero and the 3 body bytes; what precedes them must be the
  // header block.
  EXPECT_EQ(std::string(block.GetString(), block.GetLength()), raw.substr(0, raw.size() - 4));
  EXPECT_EQ('\0', raw[block.GetLength()]);
  EXPECT_EQ(body, raw.substr(raw.size() - 3));

  // Five lines, empty values where nothing was set, the ETag time 0 as
  // local time, the language of the service.
  const CommandRequest request = ParsedBody(pTask);
  EXPECT_EQ("", request.params.cacheKey);
  EXPECT_EQ(qkframes::FormatWireTime(0), request.params.etag);
  EXPECT_EQ("EN", request.params.lang);
  EXPECT_EQ("", request.params.uid);
  EXPECT_TRUE(qkframes::IsToken(request.params.token)) << request.params.token;
  // The token is the last 36 characters of the block, so no line break may follow it.
  EXPECT_EQ(block.Right(36), CString(request.params.token.c_str()));
}

// The header block must carry the same token GetToken returns, however often it is asked, and a
// second task must get another.
TEST_F(TaskTest, TokenIsMadeOncePerTask) {
  DORevEdo::CCmdTask* pTask = NewTask();
  const CString token = pTask->GetToken();
  EXPECT_TRUE(qkframes::IsToken(std::string(token.GetString())));
  EXPECT_EQ(token, pTask->GetToken());
  EXPECT_EQ(std::string(token.GetString()), ParsedBody(pTask).params.token);
  EXPECT_NE(token, NewTask()->GetToken());
}

TEST_F(TaskTest, AnswersETagTimeGoesOutWithTheNextRequest) {
  DORevEdo::CCmdTask* pTask = NewTask();
  const time_t etag = 1706745599;  // 2024-01-31 23:59:59 UTC
  const std::string frame = OkFrame("x", Encoding::kText, HeaderLines().SeqNo(1).ETag(etag));
  int nConsumed;
  ASSERT_FALSE(
      pTask->DecodeFrames(Bytes(frame), static_cast<int>(frame.size()), &nConsumed).IsFailed());
  EXPECT_EQ(qkframes::FormatWireTime(etag), ParsedBody(pTask).params.etag);
}

TEST_F(TaskTest, NothingIsSentWithoutABodyOrAService) {
  DORevEdo::CCmdTask* pTask = NewTask();
  EXPECT_FALSE(pTask->Execute());  // no body
  EXPECT_FALSE(DORevEdo::CCmdTaskTestPeer::IsInProgress(pTask));

  DORevEdo::CCmdTask orphan(nullptr);
  orphan.SetModule("mod");
  orphan.SetCommand("cmd");
  orphan.SetBody("x", 1);
  EXPECT_EQ(CString(), DORevEdo::CCmdTaskTestPeer::GetRequestUrl(&orphan));
  EXPECT_FALSE(orphan.Execute());
  EXPECT_TRUE(Settled().empty());
}

}  // namespace
}  // namespace tasktest
