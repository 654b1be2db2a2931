// CAsyncHttpSession against a plain HTTP server on loopback, with a handler
// that records every call.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "transport/AsyncHttpSession.h"
#include "transport/AsyncSessionMap.h"

namespace {

const long kDeadlineMs = 20000;

std::string Pattern(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

class RecordingHandler : public IAsyncHttpHandler {
 public:
  virtual ~RecordingHandler() = default;

  LONG OnRequestBegin() override { return Add("begin"); }
  LONG OnRequestEnd() override { return Add("end"); }
  LONG OnStatusCode(LONG nStatus) override { return Add("status " + std::to_string(nStatus)); }
  LONG OnData(const BYTE* pData, DWORD nCount) override {
    std::lock_guard<std::mutex> lock(m_mu);
    m_pieces.emplace_back(reinterpret_cast<const char*>(pData), nCount);
    m_calls.push_back("data");
    m_changed.notify_all();
    return 0;
  }

  bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& done) {
    std::unique_lock<std::mutex> lock(m_mu);
    return m_changed.wait_for(lock, std::chrono::milliseconds(kDeadlineMs),
                              [&] { return done(m_calls); });
  }
  // The calls with the data pieces folded into one "data".
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(m_mu);
    std::vector<std::string> folded;
    for (const std::string& c : m_calls)
      if (c != "data" || folded.empty() || folded.back() != "data") folded.push_back(c);
    return folded;
  }
  std::vector<std::string> Pieces() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_pieces;
  }

 private:
  LONG Add(const std::string& call) {
    std::lock_guard<std::mutex> lock(m_mu);
    m_calls.push_back(call);
    m_changed.notify_all();
    return 0;
  }

  std::mutex m_mu;
  std::condition_variable m_changed;
  std::vector<std::string> m_calls;
  std::vector<std::string> m_pieces;
};

// What the server saw of the last request.
struct Seen {
  std::string method;
  std::string contentType;
  std::string cookie;
  std::string body;
  int requests = 0;
};

class TestServer {
 public:
  TestServer() {
    auto record = [this](const httplib::Request& req) {
      std::lock_guard<std::mutex> lock(m_mu);
      m_seen.method = req.method;
      m_seen.contentType = req.get_header_value("Content-Type");
      m_seen.cookie = req.get_header_value("QK-COOKIE");
      m_seen.body = req.body;
      ++m_seen.requests;
    };
    auto body600 = [record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_content(Pattern(600), "application/octet-stream");
    };
    m_server.Post("/body600", body600);
    m_server.Get("/body600", body600);
    m_server.Post("/not-modified", [record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.status = 304;
    });
    m_server.Post("/missing", [record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.status = 404;
      res.set_header("QK_Error", "gone");
      res.set_content("nope", "text/plain");
    });
    m_server.Post("/one", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-One", "a");
      res.set_content("1", "text/plain");
    });
    m_server.Post("/two", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Two", "b");
      res.set_content("2", "text/plain");
    });
    // Two bytes, then nothing until the server stops.
    m_server.Post("/stall", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [this](size_t offset, httplib::DataSink& sink) {
                                         if (offset == 0) return sink.write("ab", 2);
                                         std::unique_lock<std::mutex> lock(m_mu);
                                         m_released.wait(lock, [this] { return m_bRelease; });
                                         return false;
                                       });
    });
    m_server.Get("/ping", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("pong", "text/plain");
    });
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
  }
  ~TestServer() {
    {
      std::lock_guard<std::mutex> lock(m_mu);
      m_bRelease = true;
    }
    m_released.notify_all();
    // stop() is lost on a server whose accept loop has not begun yet; an
    // answered request shows that it has.
    httplib::Client("127.0.0.1", m_port).Get("/ping");
    m_server.stop();
    m_thread.join();
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
  }
  Seen LastSeen() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_seen;
  }

 private:
  httplib::Server m_server;
  int m_port = 0;
  std::thread m_thread;
  std::mutex m_mu;
  std::condition_variable m_released;
  bool m_bRelease = false;
  Seen m_seen;
};

class AsyncHttpSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_session.Open(&m_handler)); }
  void TearDown() override {
    m_session.Cancel();
    m_session.Close();
  }
  void Send(const std::string& path, const std::string& body) {
    m_session.SendRequest(m_server.Url(path).c_str(), "", "",
                          reinterpret_cast<const BYTE*>(body.data()),
                          static_cast<DWORD>(body.size()));
  }
  static bool HasEnded(const std::vector<std::string>& calls) {
    for (const std::string& c : calls)
      if (c == "end") return true;
    return false;
  }

  TestServer m_server;
  RecordingHandler m_handler;
  CAsyncHttpSession m_session;
};

TEST_F(AsyncHttpSessionTest, BodyArrivesInOrderInPiecesOfAtMost255Bytes) {
  m_session.SetRequestHeader("QK-COOKIE", "c1");
  m_session.SetRequestHeader("QK-COOKIE", "c2");  // replaces in place
  Send("/body600", "x=1");

  EXPECT_EQ((std::vector<std::string>{"begin", "status 200", "data", "end"}), m_handler.Calls());
  const std::vector<std::string> pieces = m_handler.Pieces();
  EXPECT_GE(pieces.size(), 3u);
  std::string all;
  for (const std::string& p : pieces) {
    EXPECT_LE(p.size(), 255u);
    all += p;
  }
  EXPECT_EQ(Pattern(600), all);

  const Seen seen = m_server.LastSeen();
  EXPECT_EQ("POST", seen.method);
  EXPECT_EQ("application/x-www-form-urlencoded", seen.contentType);
  EXPECT_EQ("c2", seen.cookie);
  EXPECT_EQ("x=1", seen.body);

  // The run's handles are gone; the session keeps only its internet handle.
  EXPECT_EQ(nullptr, m_session.GetConnectHandle());
  EXPECT_EQ(nullptr, m_session.GetRequestHandle());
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
  LONG OnData(const BYTE* pData, DWORD nCount) override {
    RecordingHandler::OnData(pData, nCount);
    if (!m_bClosed) {
      m_bClosed = true;
      StatusCallback(m_pSession->GetRequestHandle(), reinterpret_cast<DWORD_PTR>(m_pSession),
                     INTERNET_STATUS_CONNECTION_CLOSED, nullptr, 0);
    }
    return 0;
  }

 private:
  CAsyncHttpSession* m_pSession;
  bool m_bClosed = false;
};

TEST_F(AsyncHttpSessionTest, ConnectionClosedDuringARunEndsItOnceAfterTheLastBytes) {
  CAsyncHttpSession session;
  ClosingHandler handler(&session);
  ASSERT_TRUE(session.Open(&handler));
  const std::string body = "x=1";
  session.SendRequest(m_server.Url("/body600").c_str(), "", "",
                      reinterpret_cast<const BYTE*>(body.data()), 3);
  EXPECT_EQ((std::vector<std::string>{"begin", "status 200", "data", "end"}), handler.Calls());
  std::string all;
  for (const std::string& p : handler.Pieces()) all += p;
  EXPECT_EQ(Pattern(600), all);
  session.Close();
}

TEST_F(AsyncHttpSessionTest, EmptyBodySendsGetWithoutContentType) {
  const BYTE body[] = {'x'};
  m_session.SendRequest(m_server.Url("/body600").c_str(), "", "", body, 0);
  EXPECT_TRUE(HasEnded(m_handler.Calls()));
  const Seen seen = m_server.LastSeen();
  EXPECT_EQ("GET", seen.method);
  EXPECT_EQ("", seen.contentType);
}

TEST_F(AsyncHttpSessionTest, StatusesOtherThan200And304EndWithoutReadingTheBody) {
  Send("/not-modified", "x=1");
  EXPECT_EQ((std::vector<std::string>{"begin", "status 304", "end"}), m_handler.Calls());

  RecordingHandler second;
  CAsyncHttpSession session;
  ASSERT_TRUE(session.Open(&second));
  const std::string body = "x=1";
  session.SendRequest(m_server.Url("/missing").c_str(), "", "",
                      reinterpret_cast<const BYTE*>(body.data()), 3);
  EXPECT_EQ((std::vector<std::string>{"begin", "status 404", "end"}), second.Calls());
  EXPECT_EQ("gone", std::string(session.GetResponseHeader("qk_error")));
  session.Close();
}

TEST_F(AsyncHttpSessionTest, EachRunRecordsOnlyItsOwnResponseHeaders) {
  Send("/one", "x=1");
  EXPECT_EQ("a", std::string(m_session.GetResponseHeader("x-one")));
  Send("/two", "x=1");
  EXPECT_EQ("", std::string(m_session.GetResponseHeader("X-One")));
  EXPECT_EQ("b", std::string(m_session.GetResponseHeader("X-Two")));
}

TEST_F(AsyncHttpSessionTest, UrlOtherThanHttpCallsOnlyOnRequestBegin) {
  m_session.SendRequest("ftp://127.0.0.1/file", "", "", reinterpret_cast<const BYTE*>("x"), 1);
  m_session.SendRequest("not a url", "", "", reinterpret_cast<const BYTE*>("x"), 1);
  EXPECT_EQ((std::vector<std::string>{"begin", "begin"}), m_handler.Calls());
  EXPECT_EQ(0, m_server.LastSeen().requests);
}

TEST_F(AsyncHttpSessionTest, CancelDuringAPendingReadEndsTheRunSilently) {
  std::thread run([this] { Send("/stall", "x=1"); });
  ASSERT_TRUE(m_handler.WaitFor([](const std::vector<std::string>& calls) {
    return !calls.empty() && calls.back() == "data";
  }));
  m_session.Cancel();
  run.join();  // the run returns once it has been woken
  EXPECT_EQ((std::vector<std::string>{"begin", "status 200", "data"}), m_handler.Calls());
  // A cancelled session runs nothing more.
  Send("/body600", "x=1");
  EXPECT_EQ(3u, m_handler.Calls().size());
}

TEST_F(AsyncHttpSessionTest, StalledAnswerEndsInTheTimeoutWithOneFailure) {
  m_session.SetTimeout(300);
  Send("/stall", "x=1");
  EXPECT_EQ((std::vector<std::string>{"begin", "status 200", "data", "status 500", "end"}),
            m_handler.Calls());
  // The next run starts afresh.
  Send("/body600", "x=1");
  EXPECT_EQ("end", m_handler.Calls().back());
}

TEST_F(AsyncHttpSessionTest, NotificationsReachOnlySessionsThatTheMapVouchesFor) {
  INTERNET_ASYNC_RESULT created = {};
  created.dwResult = reinterpret_cast<DWORD_PTR>(&created);
  // Another session's context, and this one's outside a run: both ignored.
  int notASession = 0;
  StatusCallback(reinterpret_cast<HINTERNET>(&created), reinterpret_cast<DWORD_PTR>(&notASession),
                 INTERNET_STATUS_HANDLE_CREATED, &created, sizeof(created));
  StatusCallback(reinterpret_cast<HINTERNET>(&created), reinterpret_cast<DWORD_PTR>(&m_session),
                 INTERNET_STATUS_HANDLE_CREATED, &created, sizeof(created));
  {
    CSingleLock lock(&g_asyncSessionMap.m_cs, TRUE);
    void* pOwner = nullptr;
    EXPECT_FALSE(g_asyncSessionMap.Lookup(reinterpret_cast<void*>(&created), pOwner));
  }
  EXPECT_TRUE(m_handler.Calls().empty());

  // After Close the old handle finds nobody, even for a session deleted since.
  auto* pSession = new CAsyncHttpSession;
  RecordingHandler other;
  ASSERT_TRUE(pSession->Open(&other));
  HINTERNET hOld = pSession->GetInternetHandle();
  pSession->Close();
  delete pSession;
  StatusCallback(hOld, 0, INTERNET_STATUS_CONNECTION_CLOSED, nullptr, 0);
  EXPECT_TRUE(other.Calls().empty());
}

}  // namespace
