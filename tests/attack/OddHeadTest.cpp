// Answers whose head is odd, through a real task and its HTTP handler: each
// row gives the same events on every WinInet, whichever way it reads the
// head itself.
#include <cctype>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "common/ScriptedServer.h"
#include "task/TaskTestUtil.h"
#include "tools/frames/Frames.h"
#include "transport/RunFailure.h"

namespace attacktest {
namespace {

using tasktest::Event;

constexpr int kParts = 3;

std::string Body() {
  std::string body;
  for (int n = 1; n <= kParts; ++n) {
    body += qkframes::OkFrame("part " + std::to_string(n), qkframes::Encoding::kText,
                              qkframes::HeaderLines().SeqNo(n).TotalNo(kParts));
  }
  return body;
}

std::string Length() { return "Content-Length: " + std::to_string(Body().size()) + "\r\n"; }

const char kType[] = "Content-Type: application/octet-stream\r\n";

// Status line, header lines and the blank line, then the body.
std::string Answer(const std::string& statusLine, const std::string& lines) {
  return statusLine + "\r\n" + lines + "\r\n" + Body();
}

// The bytes as one chunk and the last chunk.
std::string Chunked(const std::string& bytes) {
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
  return size + bytes + "\r\n0\r\n\r\n";
}

// One header line of nLength bytes before its line end.
std::string Line(size_t nLength) { return "X-Long: " + std::string(nLength - 8, 'a') + "\r\n"; }

std::string Lines(int nCount, size_t nLength) {
  std::string lines;
  for (int i = 0; i < nCount; ++i) lines += Line(nLength);
  return lines;
}

const std::vector<std::string> kWhole = {"part 1/3", "part 2/3", "part 3/3 complete"};
const std::vector<std::string> kUnknown = {"status 500 Unkown Error!"};

struct OddCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> events;
  // The class of the task's last failure: kNone unless the run reports 500.
  FailureKind kind = FailureKind::kNone;
};

void PrintTo(const OddCase& c, std::ostream* os) { *os << c.name; }

std::string Describe(const Event& e) {
  if (e.bStatus) {
    std::string text = "status " + std::to_string(e.nA);
    return e.strText.empty() ? text : text + " " + e.strText;
  }
  return "part " + std::to_string(e.nA) + "/" + std::to_string(e.nB) +
         (e.nC != 0 ? " complete" : "");
}

std::vector<OddCase> Cases() {
  const std::string type = kType;
  return {
      {"plain", Answer("HTTP/1.1 200 OK", type + Length()), kWhole},
      {"ended by the close", Answer("HTTP/1.0 200 OK", type), kWhole},
      {"LF line ends",
       "HTTP/1.1 200 OK\n" + Length().substr(0, Length().size() - 2) + "\n\n" + Body(), kWhole},
      {"two lengths that agree", Answer("HTTP/1.1 200 OK", type + Length() + Length()), kWhole},
      {"100 Continue first",
       "HTTP/1.1 100 Continue\r\n\r\n" + Answer("HTTP/1.1 200 OK", type + Length()), kWhole},
      {"103 Early Hints first",
       "HTTP/1.1 103 Early Hints\r\nLink: </style.css>\r\n\r\n" +
           Answer("HTTP/1.1 200 OK", type + Length()),
       kWhole},
      {"304 with a body", Answer("HTTP/1.1 304 Not Modified", type + Length()), {"status 304"}},
      {"garbage status line", Answer("FOO BAR", type + Length()), kUnknown, FailureKind::kBadHead},
      {"ICY", Answer("ICY 200 OK", type + Length()), kUnknown, FailureKind::kBadHead},
      {"no status line", Body(), kUnknown, FailureKind::kBadHead},
      {"HTTP/1.9", Answer("HTTP/1.9 200 OK", type + Length()), kUnknown, FailureKind::kBadHead},
      {"four-digit status", Answer("HTTP/1.1 2000 OK", type + Length()), kUnknown,
       FailureKind::kBadHead},
      {"nothing after 103 Early Hints", "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n", kUnknown,
       FailureKind::kBadHead},
      {"a chunked answer after 103 Early Hints",
       "HTTP/1.1 103 Early Hints\r\n\r\nHTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
           Chunked(Body()),
       kUnknown, FailureKind::kBadHead},
      {"a bad head after 103 Early Hints",
       "HTTP/1.1 103 Early Hints\r\n\r\n" +
           Answer("HTTP/1.1 200 OK", type + Length() + Length() + "Content-Length: 1\r\n"),
       kUnknown, FailureKind::kBadHead},
      {"HTTP/2", Answer("HTTP/2 200 OK", type + Length()), kUnknown, FailureKind::kBadHead},
      {"two-digit status", Answer("HTTP/1.1 20 OK", type + Length()), kUnknown,
       FailureKind::kBadHead},
      {"no header line", Answer("HTTP/1.0 200 OK", ""), kUnknown, FailureKind::kBadHead},
      {"negative length", Answer("HTTP/1.1 200 OK", type + "Content-Length: -1\r\n"), kUnknown,
       FailureKind::kBadHead},
      {"two lengths that disagree",
       Answer("HTTP/1.1 200 OK", type + Length() + "Content-Length: 10\r\n"), kUnknown,
       FailureKind::kBadHead},
      // Both WinInets keep a header line to its first 4095 bytes.
      // Both WinInets keep a header line to its first 4095 bytes and drop
      // the rest of it, the lines after it whole: a line the library does not
      // read passes cut, one it reads is refused, since it may have been cut.
      {"a 4 KiB header line", Answer("HTTP/1.1 200 OK", type + Line(4 << 10) + Length()), kWhole},
      {"a 64 KiB header line", Answer("HTTP/1.1 200 OK", type + Line(64 << 10) + Length()), kWhole},
      {"a long line among many",
       Answer("HTTP/1.1 200 OK",
              type + Lines(40, 100) + Line(64 << 10) + Lines(40, 100) + Length()),
       kWhole},
      {"a 64 KiB status line",
       Answer("HTTP/1.1 200 " + std::string(64 << 10, 'O'), type + Length()), kUnknown,
       FailureKind::kBadHead},
      {"a 4094-byte Content-Type",
       Answer("HTTP/1.1 200 OK",
              "Content-Type: " + std::string(4094 - 14, 'a') + "\r\n" + Length()),
       kWhole},
      {"a 4095-byte Content-Type",
       Answer("HTTP/1.1 200 OK",
              "Content-Type: " + std::string(4095 - 14, 'a') + "\r\n" + Length()),
       kUnknown, FailureKind::kBadHead},
      {"a 64 KiB Content-Type",
       Answer("HTTP/1.1 200 OK", "Content-Type: " + std::string(64 << 10, 'a') + "\r\n" + Length()),
       kUnknown, FailureKind::kBadHead},
      {"a 5 KiB QK_Error",
       Answer("HTTP/1.1 200 OK",
              type + "QK_Error: 1" + std::string(5 << 10, '0') + "\r\n" + Length()),
       kUnknown, FailureKind::kBadHead},
      {"a Content-Length after a 64 KiB line",
       Answer("HTTP/1.1 200 OK", type + Line(64 << 10) + "Content-Length: 10\r\n" + Length()),
       kUnknown, FailureKind::kBadHead},
  };
}

// A real task that runs once against a server which sends the given bytes.
class OddHeadRun : public tasktest::TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    ASSERT_TRUE(m_svc.Connect(CString(m_server.Address().c_str()), "very-secret-cookie"));
  }

  // The events of the run, waiting for nEvents of them; *pKind gets the
  // class of the task's last failure.
  std::vector<std::string> Run(const std::string& bytes, size_t nEvents, FailureKind* pKind) {
    // A copy: the server may still be sending when the run has ended.
    m_server.SetScript(
        [bytes](const testserver::Request&, testserver::Connection& conn) { conn.Send(bytes); });
    DORevEdo::CCmdTask* pTask = NewTask();
    pTask->SetBody("body", 4);
    pTask->SetRunMode(DORevEdo::CMD_RUN_ONCE);
    std::vector<std::string> seen;
    EXPECT_TRUE(pTask->Start());
    EXPECT_TRUE(m_sink.WaitForCount(nEvents));
    for (const Event& e : Settled()) seen.push_back(Describe(e));
    *pKind = pTask->GetLastFailure().kind;
    pTask->Release();
    return seen;
  }

  testserver::ScriptedServer m_server;
};

class OddHeadTest : public OddHeadRun, public ::testing::WithParamInterface<OddCase> {};

TEST_P(OddHeadTest, GivesTheSameEventsOnEveryWinInet) {
  const OddCase& c = GetParam();
  FailureKind kind = FailureKind::kNone;
  EXPECT_EQ(c.events, Run(c.bytes, c.events.size(), &kind));
  EXPECT_EQ(static_cast<int>(c.kind), static_cast<int>(kind));
}

// Past libcurl's fixed limits (a line of 100 KiB, a head of 300 KiB) the
// Linux layer cannot read the head at all, where Wine's WinInet cuts every
// line at 4095 bytes and reads on to the body: the one place where the
// targets still differ. Each side is held to what it does, so that a
// change on either shows.
TEST_F(OddHeadRun, LinesPastTheLinuxLayersLimitsDifferByTarget) {
  const std::string type = kType;
  const std::string heads[] = {
      Answer("HTTP/1.1 200 OK", type + Line(100 << 10) + Length()),
      Answer("HTTP/1.1 200 OK", type + Line(16 << 20) + Length()),
      Answer("HTTP/1.1 200 OK", type + Lines(512, 4000) + Length()),
  };
  for (const std::string& bytes : heads) {
    SCOPED_TRACE(bytes.size());
    FailureKind kind = FailureKind::kNone;
#if defined(_WIN32)
    EXPECT_EQ(kWhole, Run(bytes, kWhole.size(), &kind));
    EXPECT_EQ(static_cast<int>(FailureKind::kNone), static_cast<int>(kind));
#else
    EXPECT_EQ(kUnknown, Run(bytes, kUnknown.size(), &kind));
    EXPECT_NE(static_cast<int>(FailureKind::kNone), static_cast<int>(kind));
#endif
    m_sink.Clear();
  }
}

INSTANTIATE_TEST_SUITE_P(Heads, OddHeadTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<OddCase>& param) {
                           std::string name;
                           for (const char* p = param.param.name; *p != '\0'; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

}  // namespace
}  // namespace attacktest
