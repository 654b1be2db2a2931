// CAsyncHttpSession against a plain HTTP server on loopback: what a run
// sends, the calls it makes, and its handles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SessionFixture.h"
#include "transport/AsyncSessionMap.h"

namespace transporttest {
namespace {

using Calls = RecordingHandler::Calls;

// Each test plays runs against one scripted server and compares the handler's folded call list
// with the exact sequence expected. The constructor installs a single script that picks its answer
// by path, so a test chooses its scenario through the URL alone. Both ends are checked: the
// handler's record shows what the session delivered, the server's record what it sent. Tests that
// need a separate list open another session with its own handler, and some call StatusCallback
// directly to play a WinInet notification at a chosen moment.
class AsyncHttpSessionTest : public SessionFixture {
 protected:
  AsyncHttpSessionTest() {
    m_server.SetScript([](const testserver::Request& request, testserver::Connection& c) {
      if (request.path == "/body600") {
        c.SendAnswer(200, {"Content-Type: application/octet-stream"}, Pattern(600));
      } else if (request.path == "/not-modified") {
        c.SendAnswer(304, {}, "");
      } else if (request.path == "/missing") {
        // Sent as QK_Error but looked up as qk_error below, so the lookup has to ignore case.
        c.SendAnswer(404, {"QK_Error: gone"}, "nope");
      } else if (request.path == "/one") {
        c.SendAnswer(200, {"X-One: a", "QK_Error: first"}, "1");
      } else if (request.path == "/two") {
        c.SendAnswer(200, {"X-Two: b"}, "2");
      } else if (request.path == "/stall") {
        // Two bytes, then nothing until the server lets go.
        if (c.SendHead(200, {}) && c.Send("ab")) c.WaitForRelease();
      } else {
        c.SendAnswer(404, {}, "");
      }
    });
  }

  // With no request recorded this gives an empty one, because back() on an empty vector is
  // undefined; the caller's field checks then fail normally.
  testserver::Request LastRequest() {
    const std::vector<testserver::Request> requests = m_server.Requests();
    return requests.empty() ? testserver::Request() : requests.back();
  }
};

TEST_F(AsyncHttpSessionTest, BodyArrivesInOrderInPiecesOfAtMost255Bytes) {
  m_session.SetRequestHeader("QK-COOKIE", "c1");
  m_session.SetRequestHeader("QK-COOKIE", "c2");  // replaces in place
  Send("/body600");

  EXPECT_EQ((Calls{"begin", "status 200", "data", "end"}), m_handler.Folded());
  const std::vector<std::string> pieces = m_handler.Pieces();
  // 600 bytes in pieces of at most 255 need at least three, such as 255, 255 and 90. It is a lower
  // bound because the network may split the body further.
  EXPECT_GE(pieces.size(), 3u);
  for (const std::string& p : pieces) EXPECT_LE(p.size(), 255u);
  EXPECT_EQ(Pattern(600), m_handler.Body());

  const testserver::Request seen = LastRequest();
  EXPECT_EQ("POST", seen.method);
  EXPECT_EQ("application/x-www-form-urlencoded", seen.Header("Content-Type"));
  EXPECT_EQ("c2", seen.Header("QK-COOKIE"));
  EXPECT_EQ("x=1", seen.body);

  // The run's handles are gone; the session keeps only its internet handle.
  EXPECT_EQ(nullptr, m_session.GetConnectHandle());
  EXPECT_EQ(nullptr, m_session.GetRequestHandle());
  // The map is shared by all sessions, so it is read under its own lock, which is held until the
  // test body ends.
  CSingleLock lock(&g_asyncSessionMap.m_cs, TRUE);
  EXPECT_EQ(1, g_asyncSessionMap.GetCount());
  void* pOwner = nullptr;
  EXPECT_TRUE(g_asyncSessionMap.Lookup(m_session.GetInternetHandle(), pOwner));
  EXPECT_EQ(&m_session, pOwner);
}

// WinInet may report the connection closed from inside the read that still
// carries the answer's last bytes, on the run's own thread.
class ClosingHandler : public RecordingHandler {
 public:
  explicit ClosingHandler(CAsyncHttpSession* pSession) : m_pSession(pSession) {}
  void OnData(const BYTE* pData, DWORD nCount) override {
    RecordingHandler::OnData(pData, nCount);
    // Only the first piece reports the closure. It carries at most 255 of the 600 bytes, so the
    // run still has data to deliver afterwards. The flag is set before the call, so a nested
    // OnData could not report again.
    if (!m_bClosed) {
      m_bClosed = true;
      StatusCallback(m_pSession->GetRequestHandle(), reinterpret_cast<DWORD_PTR>(m_pSession),
                     INTERNET_STATUS_CONNECTION_CLOSED, nullptr, 0);
    }
  }

 private:
  CAsyncHttpSession* m_pSession;
  bool m_bClosed = false;
};

TEST_F(AsyncHttpSessionTest, ConnectionClosedDuringARunEndsItOnceAfterTheLastBytes) {
  CAsyncHttpSession session;
  ClosingHandler handler(&session);
  ASSERT_TRUE(session.Open(&handler));
  SendRun(session, m_server.Url("/body600"), "x=1");
  EXPECT_EQ((Calls{"begin", "status 200", "data", "end"}), handler.Folded());
  EXPECT_EQ(Pattern(600), handler.Body());
  // Closed while the handler still exists: declared after the session, the handler is destroyed
  // first.
  session.Close();
}

TEST_F(AsyncHttpSessionTest, EmptyBodySendsGetWithoutContentType) {
  const BYTE body[] = {'x'};
  // The length of 0 decides, not the pointer, which is valid and points at one byte.
  m_session.SendRequest(m_server.Url("/body600").c_str(), "", "", body, 0);
  EXPECT_EQ("end", m_handler.Folded().back());
  const testserver::Request seen = LastRequest();
  EXPECT_EQ("GET", seen.method);
  EXPECT_FALSE(seen.HasHeader("Content-Type"));
}

TEST_F(AsyncHttpSessionTest, StatusesOtherThan200And304EndWithoutReadingTheBody) {
  Send("/not-modified");
  EXPECT_EQ((Calls{"begin", "status 304", "end"}), m_handler.Folded());

  // A handler of its own starts with an empty list, so the 304 run above does not show up in the
  // 404 run's calls.
  RecordingHandler second;
  CAsyncHttpSession session;
  ASSERT_TRUE(session.Open(&second));
  SendRun(session, m_server.Url("/missing"), "x=1");
  // The server does send "nope", so the absence of "data" shows that the body was left unread.
  EXPECT_EQ((Calls{"begin", "status 404", "end"}), second.Folded());
  EXPECT_EQ("gone", std::string(session.GetResponseHeader("qk_error")));
  session.Close();
}

// Only the headers the library reads are kept, and only those of the last
// run.
TEST_F(AsyncHttpSessionTest, EachRunRecordsOnlyItsOwnResponseHeaders) {
  Send("/one");
  EXPECT_EQ("first", std::string(m_session.GetResponseHeader("qk_error")));
  EXPECT_EQ("", std::string(m_session.GetResponseHeader("X-One")));
  Send("/two");
  // The answer to /two has no such header, so "first" would turn up here if the record of the run
  // before were not cleared.
  EXPECT_EQ("", std::string(m_session.GetResponseHeader("QK_Error")));
  EXPECT_EQ("", std::string(m_session.GetResponseHeader("X-Two")));
  EXPECT_EQ((Calls{"begin", "status 200", "data", "end", "begin", "status 200", "data", "end"}),
            m_handler.Folded());
}

TEST_F(AsyncHttpSessionTest, UrlOtherThanHttpCallsOnlyOnRequestBegin) {
  // One URL is well formed with another scheme, the other does not parse; both stop after "begin",
  // with neither a failure nor an "end".
  m_session.SendRequest("ftp://127.0.0.1/file", "", "", reinterpret_cast<const BYTE*>("x"), 1);
  m_session.SendRequest("not a url", "", "", reinterpret_cast<const BYTE*>("x"), 1);
  EXPECT_EQ((Calls{"begin", "begin"}), m_handler.Folded());
  EXPECT_TRUE(m_server.Requests().empty());
}

TEST_F(AsyncHttpSessionTest, CancelDuringAPendingReadEndsTheRunSilently) {
  // The run blocks in its read, so it needs a thread of its own while this one cancels it.
  BackgroundRun run(m_session, [this] { Send("/stall"); });
  // Waiting for both bytes puts "data" in the list before the cancel and leaves the run with
  // nothing more to read, since the script then holds the connection.
  ASSERT_TRUE(m_handler.WaitForBytes(2));
  m_session.Cancel();
  run.Join();  // the run returns once it has been woken
  EXPECT_EQ((Calls{"begin", "status 200", "data"}), m_handler.Folded());
  // A cancelled session runs nothing more.
  const size_t nCalls = m_handler.CallCount();
  // Not even "begin" may be added, hence the comparison of raw counts.
  Send("/body600");
  EXPECT_EQ(nCalls, m_handler.CallCount());
}

TEST_F(AsyncHttpSessionTest, StalledAnswerEndsInTheTimeoutWithOneFailure) {
  m_session.SetTimeout(300);
  Send("/stall");
  // The two bytes received before the stall are still delivered, and the failure comes before
  // "end", not in place of it.
  EXPECT_EQ((Calls{"begin", "status 200", "data", "failure silence time-out", "end"}),
            m_handler.Folded());
  // The next run starts afresh.
  Send("/body600");
  EXPECT_EQ("end", m_handler.Folded().back());
}

TEST_F(AsyncHttpSessionTest, NotificationsReachOnlySessionsThatTheMapVouchesFor) {
  INTERNET_ASYNC_RESULT created = {};
  // The local's own address serves as a made-up handle value; the lookup below searches for the
  // same value.
  created.dwResult = reinterpret_cast<DWORD_PTR>(&created);
  // Another session's context, and this one's outside a run: both ignored.
  int notASession = 0;
  // The context points at a plain int, so it must be turned down by its address alone, before
  // anything is read through it as a session.
  StatusCallback(reinterpret_cast<HINTERNET>(&created), reinterpret_cast<DWORD_PTR>(&notASession),
                 INTERNET_STATUS_HANDLE_CREATED, &created, sizeof(created));
  StatusCallback(reinterpret_cast<HINTERNET>(&created), reinterpret_cast<DWORD_PTR>(&m_session),
                 INTERNET_STATUS_HANDLE_CREATED, &created, sizeof(created));
  {
    // The inner scope gives the lock back before the next session is opened and closed.
    CSingleLock lock(&g_asyncSessionMap.m_cs, TRUE);
    void* pOwner = nullptr;
    EXPECT_FALSE(g_asyncSessionMap.Lookup(reinterpret_cast<void*>(&created), pOwner));
  }
  EXPECT_EQ(0u, m_handler.CallCount());

  // After Close the old handle finds nobody, even for a session deleted since.
  auto* pSession = new CAsyncHttpSession;
  RecordingHandler other;
  ASSERT_TRUE(pSession->Open(&other));
  // Read before Close, while the session still has the handle; afterwards only its value is used.
  HINTERNET hOld = pSession->GetInternetHandle();
  pSession->Close();
  delete pSession;
  // With a context of 0, the old handle value is the only thing that could lead to a session.
  StatusCallback(hOld, 0, INTERNET_STATUS_CONNECTION_CLOSED, nullptr, 0);
  EXPECT_EQ(0u, other.CallCount());
}

}  // namespace
}  // namespace transporttest
