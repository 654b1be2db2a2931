// What WinInet does for the caller between the request and the answer:
// following redirects, keeping cookies, taking the cache flags.
#include <WinInetTesting.h>
#include <gtest/gtest.h>
#include <wininet.h>

#include <string>

#include "WinInetTestSupport.h"

namespace wininet_test {
namespace {

std::string Header(const TestServer::Seen& seen, const char* name) {
  auto it = seen.headers.find(name);
  return it == seen.headers.end() ? "<none>" : it->second;
}

// A connection to `host` (not 127.0.0.1 only) and a request on it; the
// caller closes the connection, whose close takes the request along.
HINTERNET RequestTo(Client& client, Recorder& recorder, const char* host, int port,
                    const char* object, DWORD flags, HINTERNET* connect) {
  *connect = InternetConnectA(client.internet(), host, static_cast<INTERNET_PORT>(port), nullptr,
                              nullptr, INTERNET_SERVICE_HTTP, 0, recorder.context());
  // EXPECT rather than ASSERT: a fatal assertion cannot stand in a function that returns a value.
  EXPECT_NE(*connect, nullptr);
  // Both handles carry the recorder's context, because WinInet sends no status callbacks for a
  // zero context and the caller waits for completion and for HANDLE_CLOSING.
  HINTERNET request = HttpOpenRequestA(*connect, "POST", object, nullptr, nullptr, nullptr, flags,
                                       recorder.context());
  EXPECT_NE(request, nullptr);
  return request;
}

// Posts a body to each redirecting path and checks the request that lands: after 301, 302 and 303
// it is a GET without the body, after 307 and 308 the same POST with it. The header the caller
// added goes along each time, to the other host too.
TEST(Redirect, FollowedLikeWinInet) {
  TestServer server;
  TestServer elsewhere;  // another host: "localhost" is not "127.0.0.1"
  // Written by the POST handler alone, so it stays empty when the redirect arrives as a GET.
  std::string landedBody;
  server.http().Post("/target", [&](const httplib::Request& req, httplib::Response& res) {
    landedBody = req.body;
    res.set_content("landed", "text/plain");
  });
  // The path answers GET as well as POST, so a wrong method shows up in the recorded request
  // instead of ending in a 404.
  server.http().Get("/target", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("landed", "text/plain");
  });
  elsewhere.http().Get("/target", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("landed elsewhere", "text/plain");
  });
  for (int code : {301, 302, 303, 307, 308}) {
    server.http().Post("/r" + std::to_string(code),
                       [code](const httplib::Request&, httplib::Response& res) {
                         res.status = code;
                         res.set_header("Location", "/target");
                         res.set_content("moved", "text/plain");
                       });
  }
  // An absolute Location with another host name and port, where the "/target" of the other
  // redirects stays on the same server.
  server.http().Post("/away", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "http://localhost:" + std::to_string(elsewhere.port()) + "/target");
  });

  struct Case {
    const char* path;
    const char* method;  // at the target
    bool keepsBody;
    TestServer* lands;
    const char* answer;
  };
  const Case cases[] = {
      {"/r301", "GET", false, &server, "landed"},
      {"/r302", "GET", false, &server, "landed"},
      {"/r303", "GET", false, &server, "landed"},
      {"/r307", "POST", true, &server, "landed"},
      {"/r308", "POST", true, &server, "landed"},
      {"/away", "GET", false, &elsewhere, "landed elsewhere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The servers are shared by all cases and their records add up. On `server` the redirecting
    // request alone already raises the count, so it is the target check below that proves the
    // landing.
    const size_t before = c.lands->seen().size();
    // Without this, /r308 would pass on the "payload" that /r307 left behind.
    landedBody.clear();
    Recorder recorder;
    Client client(&recorder);
    HINTERNET request = client.Request(server.port(), "POST", c.path);
    // A length of -1 tells WinInet to measure the zero-terminated string itself.
    ASSERT_TRUE(HttpAddRequestHeadersA(request, "X-Added: yes", static_cast<DWORD>(-1),
                                       HTTP_ADDREQ_FLAG_ADD));
    ASSERT_EQ(client.Send(request, "payload").dwError, 0u);
    EXPECT_EQ(QueryText(request, HTTP_QUERY_STATUS_CODE), "200");
    DWORD error = 0;
    EXPECT_EQ(client.ReadAll(request, 255, &error), c.answer);
    EXPECT_EQ(error, 0u);
    const auto seen = c.lands->seen();
    ASSERT_GT(seen.size(), before);
    EXPECT_EQ(seen.back().target, "/target");
    EXPECT_EQ(seen.back().method, c.method);
    EXPECT_EQ(Header(seen.back(), "X-Added"), "yes");
    // The handler on `elsewhere` stores no body, so landedBody says nothing about /away.
    if (c.lands == &server) {
      EXPECT_EQ(landedBody, c.keepsBody ? "payload" : "");
    }
  }
}

// With the flag set, the 302 is itself the answer: its status, Location and body reach the caller.
// /target exists all the same, so a redirect followed by mistake would show as "landed" and as a
// second request.
TEST(Redirect, NotFollowedWithTheFlag) {
  TestServer server;
  server.http().Post("/r302", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "/target");
    res.set_content("moved", "text/plain");
  });
  server.http().Post("/target", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("landed", "text/plain");
  });
  Recorder recorder;
  Client client(&recorder);
  HINTERNET request = client.Request(server.port(), "POST", "/r302",
                                     INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_AUTO_REDIRECT);
  ASSERT_EQ(client.Send(request, "x").dwError, 0u);
  EXPECT_EQ(QueryText(request, HTTP_QUERY_STATUS_CODE), "302");
  // HTTP_QUERY_CUSTOM reads the header name from the buffer and writes the value over it, so the
  // length given is that of the whole buffer, not of the name.
  char location[256] = "Location";
  DWORD length = sizeof location;
  ASSERT_TRUE(HttpQueryInfoA(request, HTTP_QUERY_CUSTOM, location, &length, nullptr));
  EXPECT_STREQ(location, "/target");
  DWORD error = 0;
  EXPECT_EQ(client.ReadAll(request, 255, &error), "moved");
  EXPECT_EQ(server.seen().size(), 1u);
}

// Each case names its own cookie: the store is the process's.
TEST(Cookies, KeptForTheHostUnlessNoCookies) {
  TestServer server;
  // The request names the cookie: "X-Name: kept" is answered with "kept=v; Path=/", and that path
  // covers /echo as well as /set.
  server.http().Post("/set", [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Set-Cookie", req.get_header_value("X-Name") + "=v; Path=/");
    res.set_content("set", "text/plain");
  });
  server.http().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.get_header_value("Cookie"), "text/plain");
  });
  struct Case {
    const char* name;
    DWORD setFlags;
    DWORD echoFlags;
    const char* echoHost;
    bool sentBack;
  };
  // Each row that expects no cookie changes one thing against the first: the answer is taken
  // without storing, the request goes out without sending, or the same server is asked under
  // another host name.
  const Case cases[] = {
      {"kept", 0, 0, "127.0.0.1", true},
      {"notStored", INTERNET_FLAG_NO_COOKIES, 0, "127.0.0.1", false},
      {"notSent", 0, INTERNET_FLAG_NO_COOKIES, "127.0.0.1", false},
      {"otherHost", 0, 0, "localhost", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    Client client(&recorder);
    HINTERNET setConnect = nullptr;
    HINTERNET set = RequestTo(client, recorder, "127.0.0.1", server.port(), "/set",
                              INTERNET_FLAG_RELOAD | c.setFlags, &setConnect);
    const std::string name = std::string("X-Name: ") + c.name;
    ASSERT_TRUE(HttpAddRequestHeadersA(set, name.c_str(), static_cast<DWORD>(-1), 0));
    ASSERT_FALSE(HttpSendRequestA(set, nullptr, 0, const_cast<char*>("x"), 1));
    INTERNET_ASYNC_RESULT result{};
    // The answer must be in before /echo is sent, or its cookie might not be in the store yet.
    ASSERT_TRUE(recorder.WaitCompletion(set, 1, &result));
    ASSERT_EQ(result.dwError, 0u);

    HINTERNET echoConnect = nullptr;
    HINTERNET echo = RequestTo(client, recorder, c.echoHost, server.port(), "/echo",
                               INTERNET_FLAG_RELOAD | c.echoFlags, &echoConnect);
    ASSERT_FALSE(HttpSendRequestA(echo, nullptr, 0, const_cast<char*>("x"), 1));
    ASSERT_TRUE(recorder.WaitCompletion(echo, 1, &result));
    ASSERT_EQ(result.dwError, 0u);
    DWORD error = 0;
    const std::string cookies = client.ReadAll(echo, 255, &error);
    // Looks for this case's own pair, as the store still holds earlier ones: in "notStored" the
    // echo may well contain "kept=v" but must not contain "notStored=v".
    EXPECT_EQ(cookies.find(std::string(c.name) + "=v") != std::string::npos, c.sentBack) << cookies;
    // The recorder must outlive every HANDLE_CLOSING.
    for (HINTERNET connect : {setConnect, echoConnect}) {
      ASSERT_TRUE(InternetCloseHandle(connect));
      EXPECT_TRUE(recorder.WaitCount(connect, INTERNET_STATUS_HANDLE_CLOSING, 1));
    }
  }
}

TEST(OpenFlags, CacheFlagsAreTakenAndKept) {
  Recorder recorder;
  Client client(&recorder);
  // Connecting for HTTP only makes a handle and nothing is sent here, so no server is needed.
  HINTERNET connect = client.Connect(RefusingPort());
  const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                      INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_NO_UI;
  HINTERNET request = client.Open(connect, "POST", "/x", flags);
  ASSERT_NE(request, nullptr);
  zaz_wininet_testing::RequestSettings settings{};
  ASSERT_TRUE(zaz_wininet_testing::GetRequestSettings(request, &settings));
  EXPECT_EQ(settings.openFlags, flags);
  // The settings belong to a request; a connection handle has none to give.
  EXPECT_FALSE(zaz_wininet_testing::GetRequestSettings(connect, &settings));
}

}  // namespace
}  // namespace wininet_test
