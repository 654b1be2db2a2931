// No module or command can move the request away from
// /DORevEdo/MODULE/COMMAND.qksvr: the task's URL goes through the session's
// own canonicalisation and split, and the path that would go on the wire
// must hold exactly the three segments, each decoding back to its name.
#include <string>
#include <vector>

#include "ScheduleTestUtil.h"
#include "task/CmdTaskTestPeer.h"
#include "transport/AsyncHttpSession.h"

namespace tasktest {
namespace {

using UrlSafetyTest = ScheduleTest;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// What a server makes of one segment.
std::string Decoded(const std::string& strSegment) {
  std::string out;
  for (size_t i = 0; i < strSegment.size(); ++i) {
    if (strSegment[i] == '%' && i + 2 < strSegment.size() && HexDigit(strSegment[i + 1]) >= 0 &&
        HexDigit(strSegment[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(strSegment[i + 1]) * 16 + HexDigit(strSegment[i + 2]));
      i += 2;
    } else {
      out += strSegment[i];
    }
  }
  return out;
}

std::vector<std::string> Segments(const std::string& strPath) {
  std::vector<std::string> out;
  size_t nStart = 1;
  while (nStart <= strPath.size()) {
    size_t nEnd = strPath.find('/', nStart);
    if (nEnd == std::string::npos) nEnd = strPath.size();
    out.push_back(strPath.substr(nStart, nEnd - nStart));
    nStart = nEnd + 1;
  }
  return out;
}

struct NameCase {
  const char* pszLabel;
  std::string strModule;
  std::string strCommand;
  bool bFits = true;  // false: the session refuses the URL
};

std::vector<NameCase> HostileNames() {
  std::string strControls, strHigh;
  for (int c = 1; c < 0x20; ++c) strControls += static_cast<char>(c);
  strControls += '\x7F';
  for (int c = 0x80; c <= 0xFF; ++c) strHigh += static_cast<char>(c);
  std::string strEvery;
  for (int c = 0x21; c < 0x7F; ++c) strEvery += static_cast<char>(c);
  return {
      {"plain", "mod", "cmd"},
      {"backslash climb", "a\\..\\..\\..\\admin", "cmd"},
      {"backslash in command", "mod", "..\\..\\x"},
      {"dot segments", "..", "."},
      {"dot dot command", "mod", ".."},
      {"escaped dots", "%2e%2e", "%2E%2E"},
      {"escaped slash", "a%2fb", "%2F..%2F"},
      {"escaped backslash", "%5c..%5c", "x"},
      {"slash climb", "../../admin", "../x"},
      {"query", "a?b=c", "d?e"},
      {"fragment", "a#b", "#"},
      {"inner blanks", "my mod", "do it"},
      {"blank and dots", ". .", ". . ."},
      {"controls", "a" + strControls + "b", strControls},
      {"high bytes", strHigh, "x" + strHigh},
      {"every printable", strEvery, strEvery},
      {"many backslashes", std::string(600, '\\'), "cmd"},
      {"3 KB module", std::string(3000, 'm'), "cmd", false},
      {"10 KB of backslashes", std::string(10240, '\\'), "cmd", false},
      {"a 2 KB command", "mod", std::string(2100, '.'), false},
  };
}

// The path the session would request, or "" when it refuses the URL.
std::string PathOnTheWire(const CString& strUrl, INTERNET_PORT* pnPort) {
  if (strUrl.GetLength() >= CAsyncHttpSession::URL_BUFFER_SIZE) return std::string();
  std::vector<char> url(CAsyncHttpSession::URL_BUFFER_SIZE, '\0');
  std::copy(strUrl.GetString(), strUrl.GetString() + strUrl.GetLength(), url.begin());
  std::vector<char> host(CAsyncHttpSession::HOST_BUFFER_SIZE, '\0');
  std::vector<char> path(CAsyncHttpSession::URL_BUFFER_SIZE, '\0');
  CAsyncHttpSession session;
  if (session.CrackUrl(url.data(), host.data(), path.data(), pnPort) != 2) return std::string();
  EXPECT_STREQ("example.com", host.data());
  return path.data();
}

// The module and the command are each one segment under /DORevEdo/ and
// decode back to exactly the names given.
void ExpectOwnSegments(const NameCase& c, const std::string& strPath) {
  EXPECT_EQ(std::string::npos, strPath.find_first_of("?#\\")) << strPath;
  for (char ch : strPath) {
    const unsigned char uc = static_cast<unsigned char>(ch);
    EXPECT_TRUE(uc > 0x20 && uc < 0x7F) << strPath;
  }
  const std::vector<std::string> segments = Segments(strPath);
  ASSERT_EQ(3u, segments.size()) << strPath;
  EXPECT_EQ("DORevEdo", segments[0]);
  EXPECT_EQ(c.strModule, Decoded(segments[1])) << strPath;
  EXPECT_EQ(c.strCommand + ".qksvr", Decoded(segments[2])) << strPath;
}

TEST_F(TaskTest, NoNameLeavesItsSegmentAfterCanonicalisation) {
  ASSERT_TRUE(m_svc.Connect("example.com:8080", "cookie"));
  for (const NameCase& c : HostileNames()) {
    SCOPED_TRACE(c.pszLabel);
    // No name starts or ends with white space, which the setters trim.
    DORevEdo::CCmdTask* pTask = NewTask(c.strModule.c_str(), c.strCommand.c_str());
    const CString strUrl = DORevEdo::CCmdTaskTestPeer::GetRequestUrl(pTask);
    INTERNET_PORT nPort = 0;
    const std::string strPath = PathOnTheWire(strUrl, &nPort);
    if (!c.bFits) {
      EXPECT_EQ("", strPath) << "a URL of " << strUrl.GetLength() << " bytes";
      continue;
    }
    ASSERT_FALSE(strPath.empty()) << strUrl.GetString();
    EXPECT_EQ(8080, nPort);
    ExpectOwnSegments(c, strPath);
  }
  m_svc.Disconnect();
}

// Ordinary names reach the server as the plain URL carries them: only the
// blank is escaped, by canonicalisation's own rule; "+=;,@!$'()*" stay.
// ('&' is left to canonicalisation too, but Wine's escapes it: the names
// here are the ones every WinInet sends alike.)
TEST_F(TaskTest, OrdinaryNamesKeepTheirBytesOnTheWire) {
  ASSERT_TRUE(m_svc.Connect("example.com:8080", "cookie"));
  struct Case {
    const char* pszModule;
    const char* pszCommand;
    const char* pszPath;
  };
  const Case cases[] = {
      {"my mod+x", "c=d", "/DORevEdo/my%20mod+x/c=d.qksvr"},
      {"a;b,c", "@!$'()*", "/DORevEdo/a;b,c/@!$'()*.qksvr"},
      {"v1.2", "get-all_items~", "/DORevEdo/v1.2/get-all_items~.qksvr"},
      {"..x", "x..", "/DORevEdo/..x/x...qksvr"},
      {"a/b", "%41", "/DORevEdo/a%2Fb/%2541.qksvr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszModule);
    DORevEdo::CCmdTask* pTask = NewTask(c.pszModule, c.pszCommand);
    INTERNET_PORT nPort = 0;
    EXPECT_EQ(c.pszPath, PathOnTheWire(DORevEdo::CCmdTaskTestPeer::GetRequestUrl(pTask), &nPort));
  }
  m_svc.Disconnect();
}

// A URL beyond the session's buffer is refused, never cut: a cut one names
// another resource. The run reports one failure and sends nothing.
TEST_F(UrlSafetyTest, LongUrlIsRefusedWithOneFailure) {
  m_server.SetAnswer([](int n) { return Part(n); });
  const size_t lengths[] = {3000, 10240};
  std::vector<long> refused;
  for (size_t nLength : lengths) {
    DORevEdo::CCmdTask* pLong = NewTask(std::string(nLength, 'm').c_str(), "cmd");
    pLong->SetBody("body", 4);
    ASSERT_TRUE(pLong->Start());
    ASSERT_TRUE(m_sink.WaitForCount(refused.size() + 1));
    refused.push_back(pLong->GetTaskId());
  }
  // A request sent after them is the first the server sees.
  DORevEdo::CCmdTask* pShort = BodyTask(DORevEdo::CMD_RUN_ONCE);
  ASSERT_TRUE(pShort->Start());
  ASSERT_TRUE(m_server.WaitForRequests(1));
  ASSERT_TRUE(m_sink.WaitForCount(refused.size() + 1));
  const std::vector<SeenRequest> requests = m_server.Requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("/DORevEdo/mod/cmd.qksvr", requests[0].path);

  const std::vector<Event> events = Settled();
  ASSERT_EQ(refused.size() + 1, events.size());
  for (size_t i = 0; i < refused.size(); ++i) {
    EXPECT_EQ(refused[i], events[i].nTaskId);
    EXPECT_TRUE(events[i].bStatus);
    EXPECT_EQ(500, events[i].nA);
  }
  EXPECT_EQ(pShort->GetTaskId(), events.back().nTaskId);
}

// The server setting decides the scheme, host, port and prefix that the
// session connects with: https on any port, no scheme meaning TLS on 443
// alone, a bracketed address kept whole, one trailing '/' dropped.
TEST_F(TaskTest, ServerSettingGivesSchemeHostPortAndPrefix) {
  const struct {
    const char* pszServer;
    const char* pszHost;
    INTERNET_PORT nPort;
    BOOL bSecure;
    const char* pszPrefix;
  } cases[] = {
      {"example.com", "example.com", 80, FALSE, ""},
      {"example.com:443", "example.com", 443, TRUE, ""},
      {"example.com:8443", "example.com", 8443, FALSE, ""},
      {"https://example.com:8443/api/", "example.com", 8443, TRUE, "/api"},
      {"HTTPS://example.com", "example.com", 443, TRUE, ""},
      {"http://example.com:443", "example.com", 443, FALSE, ""},
      {"http://example.com/a/b", "example.com", 80, FALSE, "/a/b"},
      {"example.com/api/", "example.com", 80, FALSE, "/api"},
      {"[::1]", "[::1]", 80, FALSE, ""},
      {"[::1]:18760", "[::1]", 18760, FALSE, ""},
      {"https://[::1]/x", "[::1]", 443, TRUE, "/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszServer);
    ASSERT_TRUE(m_svc.Connect(c.pszServer, "cookie"));
    DORevEdo::CCmdTask* pTask = NewTask("mod", "cmd");
    const CString strUrl = DORevEdo::CCmdTaskTestPeer::GetRequestUrl(pTask);
    std::vector<char> url(CAsyncHttpSession::URL_BUFFER_SIZE, '\0');
    std::copy(strUrl.GetString(), strUrl.GetString() + strUrl.GetLength(), url.begin());
    std::vector<char> host(CAsyncHttpSession::HOST_BUFFER_SIZE, '\0');
    std::vector<char> path(CAsyncHttpSession::URL_BUFFER_SIZE, '\0');
    INTERNET_PORT nPort = 0;
    BOOL bSecure = !c.bSecure;
    CAsyncHttpSession session;
    ASSERT_EQ(2, session.CrackUrl(url.data(), host.data(), path.data(), &nPort, &bSecure))
        << strUrl.GetString();
    EXPECT_STREQ(c.pszHost, host.data());
    EXPECT_EQ(c.nPort, nPort);
    EXPECT_EQ(c.bSecure, bSecure);
    EXPECT_EQ(std::string(c.pszPrefix) + "/DORevEdo/mod/cmd.qksvr", path.data());
    // The log names the URL with the scheme that is used.
    EXPECT_EQ(0, strUrl.Find(c.bSecure ? "https://" : "http://")) << strUrl.GetString();
  }
  m_svc.Disconnect();
}

}  // namespace
}  // namespace tasktest
