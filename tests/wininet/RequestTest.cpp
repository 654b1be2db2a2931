// What goes on the wire and what comes back before the body: request
// composition, the send protocol, status and headers, failures to connect.
#include <gtest/gtest.h>
#include <wininet.h>

#include <string>
#include <thread>

#include "WinInetTestSupport.h"

namespace wininet_test {
namespace {

std::string Header(const TestServer::Seen& seen, const char* name) {
  auto it = seen.headers.find(name);
  return it == seen.headers.end() ? "<none>" : it->second;
}

TEST(Request, PostReachesServerWithHeadersAndBody) {
  TestServer server;
  std::string received;  // the body is read after the server records the request
  // The route is written with a plain blank because httplib matches the decoded path, while the
  // recorded target further down keeps the %20 that was really sent.
  server.http().Post("/DORevEdo/mod ule/cmd.qksvr",
                     [&](const httplib::Request& req, httplib::Response& res) {
                       received = req.body;
                       res.set_content("ok", "text/plain");
                     });
  Recorder recorder;
  Client client(&recorder);
  HINTERNET connect = client.Connect(server.port());
  HINTERNET request = client.Open(connect, "POST", "/DORevEdo/mod ule/cmd.qksvr#frag");
  const std::string cookie = "QK-COOKIE: secret";
  // Three ways of passing a header are covered: an exact length without a line end, then -1 for a
  // zero-terminated string, then a length that takes in the final CRLF. For the last, 14 + 33 + 2
  // gives 49.
  ASSERT_TRUE(HttpAddRequestHeadersA(request, cookie.c_str(), static_cast<DWORD>(cookie.size()),
                                     HTTP_ADDREQ_FLAG_ADD));
  ASSERT_TRUE(
      HttpAddRequestHeadersA(request, "APPID: app", static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_ADD));
  const char* type = "Content-Type: application/x-www-form-urlencoded\r\n";
  ASSERT_TRUE(HttpAddRequestHeadersA(request, type, 49, HTTP_ADDREQ_FLAG_ADD));
  // The length is given because the text contains a zero byte, at which the string constructor
  // would otherwise stop: 3 for k=v, 2 for CRLF, 1 for the zero, 4 for tail and 1 for 0xFF make
  // 11.
  const std::string body("k=v\r\n\0tail\xff", 11);

  const std::thread::id caller = std::this_thread::get_id();
  INTERNET_ASYNC_RESULT result = client.Send(request, body);
  EXPECT_EQ(result.dwResult, static_cast<DWORD_PTR>(TRUE));
  EXPECT_EQ(result.dwError, 0u);

  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/DORevEdo/mod%20ule/cmd.qksvr");  // blank escaped, no fragment
  EXPECT_EQ(seen[0].version, "HTTP/1.1");
  EXPECT_EQ(received, body);
  EXPECT_EQ(Header(seen[0], "QK-COOKIE"), "secret");
  EXPECT_EQ(Header(seen[0], "APPID"), "app");
  EXPECT_EQ(Header(seen[0], "Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(Header(seen[0], "Content-Length"), "11");
  // Nothing the caller did not ask for.
  EXPECT_EQ(Header(seen[0], "Accept"), "<none>");
  // libcurl adds an Accept header by default, and Expect: 100-continue to some uploads, so their
  // absence shows that the layer suppresses them.
  EXPECT_EQ(Header(seen[0], "Expect"), "<none>");
  EXPECT_EQ(Header(seen[0], "User-Agent"), "<none>");

  // HANDLE_CREATED on the parent, with the new handle, inside the call;
  // the rest on the internal thread.
  const auto created = recorder.Events(client.internet());
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].status, static_cast<DWORD>(INTERNET_STATUS_HANDLE_CREATED));
  // For HANDLE_CREATED the result carries the new handle itself. The session announces the
  // connection, and the connection in turn announces the request.
  EXPECT_EQ(created[0].result.dwResult, reinterpret_cast<DWORD_PTR>(connect));
  EXPECT_EQ(created[0].thread, caller);
  const auto onConnect = recorder.Events(connect);
  ASSERT_EQ(onConnect.size(), 1u);
  EXPECT_EQ(onConnect[0].result.dwResult, reinterpret_cast<DWORD_PTR>(request));
  EXPECT_EQ(onConnect[0].thread, caller);
  // Not one notification on the request may come from the calling thread. Each carries the context
  // given when the handle was opened, by which a program tells its requests apart.
  for (const Event& e : recorder.Events(request)) {
    EXPECT_NE(e.thread, caller) << e.status;
    EXPECT_EQ(e.context, recorder.context());
    if (e.status == INTERNET_STATUS_RESPONSE_RECEIVED) {
      // The information passed with RESPONSE_RECEIVED is a DWORD holding the number of bytes
      // received, and a report of zero bytes is not expected.
      EXPECT_EQ(e.infoLength, sizeof(DWORD));
      EXPECT_GT(e.count, 0u);
    }
  }
}

TEST(Request, GetSendsNoBody) {
  TestServer server;
  server.http().Get("/p", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("got", "text/plain");
  });
  Recorder recorder;
  Client client(&recorder);
  // The path has no leading slash and a blank in its query. The layer adds the slash and escapes
  // the blank but keeps the question mark, giving /p?q%20r.
  HINTERNET request = client.Request(server.port(), "GET", "p?q r");
  EXPECT_EQ(client.Send(request).dwError, 0u);
  DWORD error = 0;
  EXPECT_EQ(client.ReadAll(request, 255, &error), "got");
  EXPECT_EQ(error, 0u);
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/p?q%20r");
  // A GET without a body sends no Content-Length at all, not even one of 0.
  EXPECT_EQ(Header(seen[0], "Content-Length"), "<none>");
  EXPECT_EQ(Header(seen[0], "Content-Type"), "<none>");
}

TEST(Request, HeaderModifiers) {
  TestServer server;
  server.http().Post("/h", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("", "text/plain");
  });
  Recorder recorder;
  Client client(&recorder);
  HINTERNET request = client.Request(server.port(), "POST", "/h");
  struct Step {
    const char* text;
    DWORD modifiers;
    DWORD error;
  };
  // The steps build on one another, so their order matters. A becomes 1 and then 9, B is added and
  // later removed, C stays 3 because ADD_IF_NEW is refused, and D is added since there is nothing
  // to replace. E is valid by itself but is lost with the bad line in the same call.
  const Step steps[] = {
      {"A: 1", HTTP_ADDREQ_FLAG_ADD, 0},
      {"B: 2\r\nC: 3\r\n", HTTP_ADDREQ_FLAG_ADD, 0},
      {"a: 9", HTTP_ADDREQ_FLAG_REPLACE, 0},  // names ignore case
      {"D: 4", HTTP_ADDREQ_FLAG_REPLACE | HTTP_ADDREQ_FLAG_ADD, 0},
      {"B:", HTTP_ADDREQ_FLAG_REPLACE, 0},  // an empty value removes
      {"Z: 1", HTTP_ADDREQ_FLAG_REPLACE, ERROR_HTTP_HEADER_NOT_FOUND},
      {"C: x", HTTP_ADDREQ_FLAG_ADD_IF_NEW, ERROR_HTTP_HEADER_ALREADY_EXISTS},
      {"E: 5\r\nbogus", HTTP_ADDREQ_FLAG_ADD, ERROR_HTTP_INVALID_HEADER},  // nothing added
      {": novalue", HTTP_ADDREQ_FLAG_ADD, ERROR_HTTP_INVALID_HEADER},
      // A bare line feed separates lines: it can never forge one inside a value.
      {"F: 6\nG: 7", HTTP_ADDREQ_FLAG_ADD, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.text);
    const BOOL ok = HttpAddRequestHeadersA(request, s.text, static_cast<DWORD>(-1), s.modifiers);
    // Failures are reported by the call itself and not by a later notification, so the error can
    // be read straight away.
    EXPECT_EQ(ok, s.error == 0 ? TRUE : FALSE);
    if (s.error != 0) {
      EXPECT_EQ(GetLastError(), s.error);
    }
  }
  EXPECT_EQ(client.Send(request, "x").dwError, 0u);
  // Once the request has been sent its headers are fixed, and a late change is refused rather than
  // silently ignored.
  EXPECT_FALSE(HttpAddRequestHeadersA(request, "Late: 1", static_cast<DWORD>(-1), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_STATE));

  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(Header(seen[0], "A"), "9");
  EXPECT_EQ(Header(seen[0], "B"), "<none>");
  EXPECT_EQ(Header(seen[0], "C"), "3");
  EXPECT_EQ(Header(seen[0], "D"), "4");
  EXPECT_EQ(Header(seen[0], "E"), "<none>");
  EXPECT_EQ(Header(seen[0], "F"), "6");
  EXPECT_EQ(Header(seen[0], "G"), "7");
  EXPECT_EQ(Header(seen[0], "Z"), "<none>");
  // A POST without a Content-Type of the caller's gets none.
  EXPECT_EQ(Header(seen[0], "Content-Type"), "<none>");
}

// ADD_IF_NEW adds a name not yet there; REPLACE with ADD changes one that
// is there rather than adding it a second time.
TEST(Request, HeaderModifiersOnNewAndPresentNames) {
  TestServer server;
  server.http().Post("/h", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("", "text/plain");
  });
  Recorder recorder;
  Client client(&recorder);
  HINTERNET request = client.Request(server.port(), "POST", "/h");
  struct Step {
    const char* text;
    DWORD modifiers;
  };
  // P is added as 1 and then changed to 2 by the combined flags. In HeaderModifiers the same
  // combination met a name that was not there and added it, so the two tests cover both branches.
  const Step steps[] = {
      {"N: 1", HTTP_ADDREQ_FLAG_ADD_IF_NEW},
      {"P: 1", HTTP_ADDREQ_FLAG_ADD},
      {"P: 2", HTTP_ADDREQ_FLAG_REPLACE | HTTP_ADDREQ_FLAG_ADD},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.text);
    EXPECT_TRUE(HttpAddRequestHeadersA(request, s.text, static_cast<DWORD>(-1), s.modifiers));
  }
  EXPECT_EQ(client.Send(request, "x").dwError, 0u);

  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(Header(seen[0], "N"), "1");
  EXPECT_EQ(Header(seen[0], "P"), "2");
  // The value alone would not prove a replacement: with both P: 1 and P: 2 on the wire, Header
  // could still have returned 2.
  EXPECT_EQ(seen[0].headers.count("P"), 1u);
}

TEST(Request, StatusAndRawHeaders) {
  TestServer server;
  server.http().Post("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_header("QK_Error", "no such command");
    // In httplib set_header adds to what is there, so this makes two X-Multi lines, which the raw
    // text must keep separate and in order.
    res.set_header("X-Multi", "1");
    res.set_header("X-Multi", "2");
    res.set_content("nope", "text/plain");
  });
  Recorder recorder;
  Client client(&recorder);
  HINTERNET request = client.Request(server.port(), "POST", "/missing");
  DWORD error = 0;
  // Only the error matters here: before the send there is no answer to query, so the handle's
  // state is wrong.
  QueryText(request, HTTP_QUERY_STATUS_CODE, &error);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_STATE));  // before send
  EXPECT_EQ(client.Send(request, "b").dwError, 0u);

  const std::string raw = QueryText(request, HTTP_QUERY_RAW_HEADERS_CRLF, &error);
  EXPECT_EQ(error, 0u);
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // text begins with the status line.
  EXPECT_EQ(raw.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << raw;
  EXPECT_NE(raw.find("\r\nQK_Error: no such command\r\n"), std::string::npos) << raw;
  EXPECT_NE(raw.find("\r\nX-Multi: 1\r\nX-Multi: 2\r\n"), std::string::npos) << raw;
  ASSERT_GE(raw.size(), 4u);
  EXPECT_EQ(raw.substr(raw.size() - 4), "\r\n\r\n");
  // The first blank line is also the end of the text, so the block holds one complete head and
  // nothing of the body.
  EXPECT_EQ(raw.find("\r\n\r\n"), raw.size() - 4);

  // Too small a buffer tells the size with the terminating zero.
  char small[8];
  DWORD length = sizeof small;
  EXPECT_FALSE(HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, small, &length, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(length, raw.size() + 1);

  char status[64];
  length = sizeof status;
  ASSERT_TRUE(HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE, status, &length, nullptr));
  EXPECT_STREQ(status, "404");
  // The length means two things. On success it leaves out the terminating zero, 3 for "404"; on
  // failure it is the room needed with the zero, 4. A buffer of exactly 3 is therefore too small.
  // Since each call overwrites the length, it is set again every time.
  EXPECT_EQ(length, 3u);
  length = 3;
  EXPECT_FALSE(HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE, status, &length, nullptr));
  EXPECT_EQ(length, 4u);
  DWORD number = 0;
  length = sizeof number;
  // With the number flag the buffer receives a binary DWORD instead of text, so it must have the
  // size of one.
  ASSERT_TRUE(HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &number,
                             &length, nullptr));
  EXPECT_EQ(number, 404u);
  EXPECT_EQ(QueryText(request, HTTP_QUERY_STATUS_TEXT), "Not Found");
  EXPECT_EQ(QueryText(request, HTTP_QUERY_VERSION), "HTTP/1.1");

  // A named header, one occurrence after the other.
  DWORD index = 0;
  for (const char* expected : {"1", "2"}) {
    // The buffer holds the header's name going in and its value coming out, so it is filled afresh
    // for each round. The lower-case name also shows that case is ignored.
    char value[64] = "x-multi";
    length = sizeof value;
    ASSERT_TRUE(HttpQueryInfoA(request, HTTP_QUERY_CUSTOM, value, &length, &index));
    EXPECT_STREQ(value, expected);
  }
  // The index says which occurrence to return and moves on by one with each success: 0 gives "1",
  // 1 gives "2". At 2 there is no further occurrence, and the query below fails, which is how a
  // caller knows to stop.
  EXPECT_EQ(index, 2u);
  char value[64] = "X-Multi";
  length = sizeof value;
  EXPECT_FALSE(HttpQueryInfoA(request, HTTP_QUERY_CUSTOM, value, &length, &index));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_HEADER_NOT_FOUND));

  // The body of an error answer can still be read.
  EXPECT_EQ(client.ReadAll(request, 255, &error), "nope");
  EXPECT_EQ(error, 0u);
}

// The failures of a send, each completing asynchronously with its code and
// leaving the handle in a state that says so.
TEST(Request, SendFailures) {
  TestServer server;  // speaks plain HTTP only
  server.http().Post("/x", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("plain", "text/plain");
  });
  struct Case {
    const char* name;
    const char* host;
    int port;
    DWORD flags;
    DWORD error;
  };
  const Case cases[] = {
      {"refused", "127.0.0.1", RefusingPort(), 0, ERROR_INTERNET_CANNOT_CONNECT},
      {"tls to a plain server", "127.0.0.1", server.port(), INTERNET_FLAG_SECURE,
       ERROR_INTERNET_SECURITY_CHANNEL_ERROR},
      {"host that would change the URL", "evil.example/x?", 80, 0,
       ERROR_INTERNET_NAME_NOT_RESOLVED},
  };
  // The last host holds a slash and a question mark. Pasted unchecked into a URL, it would make
  // evil.example the host and push the rest into path and query. It must instead fail as a name
  // that cannot be resolved.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    Client client(&recorder);
    // The handles are opened directly because the cases vary the host and the flags. Even the
    // unusable host is accepted here, and its failure appears only with the send.
    HINTERNET connect =
        InternetConnectA(client.internet(), c.host, static_cast<INTERNET_PORT>(c.port), "", "",
                         INTERNET_SERVICE_HTTP, 0, recorder.context());
    ASSERT_NE(connect, nullptr);
    HINTERNET request = HttpOpenRequestA(connect, "POST", "/x", nullptr, nullptr, nullptr,
                                         INTERNET_FLAG_RELOAD | c.flags, recorder.context());
    ASSERT_NE(request, nullptr);
    ASSERT_FALSE(HttpSendRequestA(request, nullptr, 0, const_cast<char*>("b"), 1));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    INTERNET_ASYNC_RESULT result{};
    // The call reported only that it was pending. The real outcome comes with the completion:
    // FALSE as the result, together with the specific code.
    ASSERT_TRUE(recorder.WaitCompletion(request, 1, &result));
    EXPECT_EQ(result.dwResult, static_cast<DWORD_PTR>(FALSE));
    EXPECT_EQ(result.dwError, c.error);

    DWORD error = 0;
    QueryText(request, HTTP_QUERY_RAW_HEADERS_CRLF, &error);
    // No head was received, so a header query reports the wrong state, whereas a read repeats the
    // code that ended the send.
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_STATE));
    char buffer[16];
    INTERNET_BUFFERSA ib{};
    ib.dwStructSize = sizeof ib;
    ib.lpvBuffer = buffer;
    ib.dwBufferLength = sizeof buffer;
    EXPECT_FALSE(InternetReadFileExA(request, &ib, 0, 0));
    EXPECT_EQ(GetLastError(), c.error);
    // The request is closed before the connection it was opened on. Waiting for each
    // HANDLE_CLOSING makes sure the recorder still exists when the last notification arrives, as
    // it is destroyed at the end of the round.
    for (HINTERNET h : {request, connect}) {
      EXPECT_TRUE(InternetCloseHandle(h));
      EXPECT_TRUE(recorder.WaitCount(h, INTERNET_STATUS_HANDLE_CLOSING, 1));
    }
  }
  EXPECT_TRUE(server.seen().empty());  // the TLS hello is no HTTP request
}

}  // namespace
}  // namespace wininet_test
