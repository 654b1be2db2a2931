// A session opened with a recording handler, and a loopback server for it.
#ifndef ZAZ_TESTS_TRANSPORT_SESSIONFIXTURE_H_
#define ZAZ_TESTS_TRANSPORT_SESSIONFIXTURE_H_

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "RecordingHandler.h"
#include "common/ScriptedServer.h"
#include "transport/AsyncHttpSession.h"

namespace transporttest {

inline std::string Pattern(size_t n, size_t nFrom = 0) {
  std::string s;
  for (size_t i = nFrom; i < nFrom + n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

inline void SendRun(CAsyncHttpSession& session, const std::string& url, const std::string& body) {
  session.SendRequest(url.c_str(), "", "", reinterpret_cast<const BYTE*>(body.data()),
                      static_cast<DWORD>(body.size()));
}

// A run on a thread of its own. If the test leaves early, the session is
// cancelled, so that the run returns and the thread can be joined.
class BackgroundRun {
 public:
  BackgroundRun(CAsyncHttpSession& session, std::function<void()> run)
      : m_session(session), m_thread(std::move(run)) {}
  ~BackgroundRun() {
    if (!m_thread.joinable()) return;
    m_session.Cancel();
    m_thread.join();
  }
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  void Join() { m_thread.join(); }

 private:
  CAsyncHttpSession& m_session;
  std::thread m_thread;
};

class SessionFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_session.Open(&m_handler)); }
  void TearDown() override {
    m_session.Cancel();
    m_session.Close();
  }
  void Send(const std::string& path, const std::string& body = "x=1") {
    SendRun(m_session, m_server.Url(path), body);
  }

  // The server's scripts may use the handler until the server has ended.
  RecordingHandler m_handler;
  testserver::ScriptedServer m_server;
  CAsyncHttpSession m_session;
};

}  // namespace transporttest

#endif  // ZAZ_TESTS_TRANSPORT_SESSIONFIXTURE_H_
