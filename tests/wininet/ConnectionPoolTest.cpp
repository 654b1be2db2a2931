// Connections outlive the sessions that made them, as WinInet's pool for
// the process keeps them, but only after an answer that ended cleanly on
// a connection that may stay open.

#include <WinInetTesting.h>
#include <gtest/gtest.h>
#include <wininet.h>

#include <string>
#include <vector>

#include "WinInetTestSupport.h"
#include "common/ScriptedServer.h"

namespace wininet_test {
namespace {

const char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// One whole session, from InternetOpenA to the retirement of its handle:
// a GET of `path`. Returns the body; *error is the error that ended it.
std::string OneSession(Recorder& recorder, int port, const char* path, DWORD* error,
                       DWORD receiveTimeoutMs = 0) {
  HINTERNET internet = nullptr;
  std::string body;
  {
    Client client(&recorder);
    internet = client.internet();
    if (receiveTimeoutMs != 0) {
      EXPECT_TRUE(InternetSetOptionA(internet, INTERNET_OPTION_RECEIVE_TIMEOUT, &receiveTimeoutMs,
                                     sizeof receiveTimeoutMs));
    }
    HINTERNET request = client.Request(port, "GET", path);
    *error = client.Send(request).dwError;
    if (*error == 0) body = client.ReadAll(request, 255, error);
  }
  EXPECT_TRUE(zaz_wininet_testing::WaitHandleRetired(internet, 20000));
  return body;
}

TEST(ConnectionPool, SessionsOneAfterAnotherShareOneConnection) {
  TestServer server;
  server.http().Get("/n", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("n", "text/plain");
  });
  Recorder recorder;
  constexpr size_t kSessions = 6;
  for (size_t i = 0; i < kSessions; ++i) {
    DWORD error = 1;
    EXPECT_EQ(OneSession(recorder, server.port(), "/n", &error), "n") << i;
    EXPECT_EQ(error, 0u) << i;
  }
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), kSessions);
  for (const TestServer::Seen& s : seen) EXPECT_EQ(s.remotePort, seen[0].remotePort);
}

// After each first answer, a second session asks again; the server keeps
// every connection open, so only the client decides whether it reconnects.
TEST(ConnectionPool, OnlyACleanlyEndedKeptAliveAnswerLeavesItsConnection) {
  struct Case {
    const char* name;
    std::string first;
    int connections;
    DWORD receiveTimeoutMs;
  };
  const std::vector<Case> cases = {
      {"kept alive", kOk, 1, 0},
      {"Connection: close", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok",
       2, 0},
      {"HTTP/1.0 answer", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", 2, 0},
      {"broken chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokZZ\r\n", 2, 0},
      {"timed out in the body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nok", 2, 300},
      {"timed out before the head", "", 2, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first request over all connections gets c.first, every later one
    // kOk; no connection is closed by the server: whether one is used again
    // is the client's choice alone.
    testserver::ScriptedServer server;
    server.SetConnectionScript([&c](testserver::Connection& conn) {
      testserver::Request request;
      while (conn.ReadRequest(&request) && conn.Send(request.nNumber == 1 ? c.first : kOk)) {
      }
    });
    Recorder recorder;
    DWORD error = 0;
    OneSession(recorder, server.Port(), "/first", &error, c.receiveTimeoutMs);
    EXPECT_EQ(error == ERROR_INTERNET_TIMEOUT, c.receiveTimeoutMs != 0) << error;
    EXPECT_EQ(OneSession(recorder, server.Port(), "/second", &error), "ok");
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(server.AcceptedCount(), c.connections);
  }
}

}  // namespace
}  // namespace wininet_test
