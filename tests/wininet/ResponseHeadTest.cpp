// What WinInet makes of a head that a real server would not send: a first
// line that is no status line, an interim answer other than 100 Continue,
// a header line too long to keep.
#include <gtest/gtest.h>
#include <wininet.h>

#include <string>

#include "WinInetTestSupport.h"
#include "common/ScriptedServer.h"

namespace wininet_test {
namespace {

const char kNone[] = "<none>";

// The text of a level, however long, or kNone when WinInet has none.
std::string Text(HINTERNET request, DWORD level) {
  DWORD length = 0;
  if (HttpQueryInfoA(request, level, nullptr, &length, nullptr) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    return kNone;
  }
  std::string text(length, '\0');
  if (!HttpQueryInfoA(request, level, &text[0], &length, nullptr)) return kNone;
  text.resize(length);
  return text;
}

TEST(ResponseHead, OddHeadsAreReadAsWinInetReadsThem) {
  struct Case {
    const char* name;
    std::string answer;
    std::string status;
    std::string raw;
    std::string length;
    std::string body;
  };
  const std::string body = "0123456789";
  const std::string next = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n" + body;
  const std::string longValue(5000, 'v');
  const std::string keptLine = ("X-Long: " + longValue).substr(0, 4095);
  const Case cases[] = {
      // No status line: the first line is dropped, the rest is the body.
      {"garbage first line", "FOO BAR\r\nContent-Length: 10\r\n\r\n" + body, "200",
       "HTTP/1.0 200 OK\r\n\r\n", kNone, "Content-Length: 10\r\n\r\n" + body},
      {"ICY", "ICY 200 OK\r\nContent-Length: 10\r\n\r\n" + body, "200", "HTTP/1.0 200 OK\r\n\r\n",
       kNone, "Content-Length: 10\r\n\r\n" + body},
      {"body alone, no line end", body, "0", "\r\n", kNone, ""},
      // Only 100 Continue is passed over; another 1xx is the answer, and what
      // follows it the body.
      {"100 Continue", "HTTP/1.1 100 Continue\r\n\r\n" + next, "200",
       "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", "10", body},
      {"103 Early Hints", "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" + next, "103",
       "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n", kNone, next},
      {"a line too long is cut",
       "HTTP/1.1 200 OK\r\nX-Long: " + longValue + "\r\nContent-Length: 10\r\n\r\n" + body, "200",
       "HTTP/1.1 200 OK\r\n" + keptLine + "\r\nContent-Length: 10\r\n\r\n", "10", body},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same bytes for every request; the answer ends with the
    // connection.
    testserver::ScriptedServer server(
        [&c](const testserver::Request&, testserver::Connection& conn) { conn.Send(c.answer); });
    Recorder recorder;
    Client client(&recorder);
    HINTERNET request = client.Request(server.Port(), "POST", "/odd");
    ASSERT_EQ(client.Send(request, "x=1").dwError, 0u);
    EXPECT_EQ(c.status, Text(request, HTTP_QUERY_STATUS_CODE));
    EXPECT_EQ(c.raw, Text(request, HTTP_QUERY_RAW_HEADERS_CRLF));
    EXPECT_EQ(c.length, Text(request, HTTP_QUERY_CONTENT_LENGTH));
    DWORD error = 0;
    EXPECT_EQ(c.body, client.ReadAll(request, 255, &error));
    EXPECT_EQ(0u, error);
  }
}

// Heads that WinInet hands up but libcurl will not read: the send fails as
// WinInet's own does for a head it cannot read, so that the caller sees a
// bad head either way.
TEST(ResponseHead, HeadsThatCannotBeReadFailTheSendAsAnInvalidResponse) {
  const std::string rest = "\r\nContent-Length: 2\r\n\r\nok";
  const std::string answers[] = {
      "HTTP/1.1 20 OK" + rest,
      "HTTP/1.9 200 OK" + rest,
      "HTTP/1.1 200 OK\r\nX-Long: " + std::string(200 * 1024, 'v') + rest,
  };
  for (const std::string& answer : answers) {
    SCOPED_TRACE(answer.substr(0, 20));
    testserver::ScriptedServer server(
        [&answer](const testserver::Request&, testserver::Connection& conn) { conn.Send(answer); });
    Recorder recorder;
    Client client(&recorder);
    HINTERNET request = client.Request(server.Port(), "POST", "/odd");
    EXPECT_EQ(static_cast<DWORD>(ERROR_HTTP_INVALID_SERVER_RESPONSE),
              client.Send(request, "x=1").dwError);
  }
}

}  // namespace
}  // namespace wininet_test
