// The verdict on a head as WinInet hands it up: a table of heads, good and
// bad, with WinInet's status code and version beside each.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "transport/ResponseHeadCheck.h"

namespace {

using Check = CResponseHeadCheck;

// One row of the table: a raw head, the three answers WinInet would give about it, and the whole
// result expected from the judge. Raw head and answers are kept apart because the check compares
// them, so a row can hold a sound head beside a contradicting answer: "HTTP/1.1 200 OK" with
// status "404" must come out as HEAD_BAD. The struct is filled by position, so a new or moved
// field changes the meaning of each row below.
struct HeadCase {
  const char* name;
  std::string raw;
  // This and the next two are WinInet's answers as text, null where it has none. Null and empty
  // differ: the "empty length" row passes "" for a Content-Length line without a value.
  const char* pszStatus;
  const char* pszVersion;
  const char* pszLength;
  Check::Verdict verdict;
  // The status expected even when the verdict is bad. It is 0 where the status line is refused
  // ("HTTP/1.1 20 OK") or the head fails as a whole (no empty line, too long), and stays 200 where
  // the fault lies in a later comparison or in a length.
  long nStatus;
  // Tells a missing length from a length of zero, as nLength is 0 in rows without one. It can be
  // true in a bad head: with lengths 20 and then 10 the result still carries 20.
  bool bHasLength;
  uint64_t nLength;
};

// GoogleTest finds this by argument lookup and uses it to show the parameter, so a failing row
// appears by its name instead of as a dump of the struct's bytes.
void PrintTo(const HeadCase& c, std::ostream* os) { *os << c.name; }

// An ordinary header for rows that test something else. It keeps them apart from the "made-up
// head" row, where a bare "HTTP/1.0 200 OK" without headers is refused. It brings its own line
// end, as Head expects.
const std::string kType = "Content-Type: application/octet-stream\r\n";

// Adds the line end after the status line and the empty line that closes the head, so each header
// in lines must end in its own CRLF. With lines empty the result is the status line followed by
// two CRLFs. The "no empty line" row has to build its text by hand for this reason.
std::string Head(const std::string& statusLine, const std::string& lines) {
  return statusLine + "\r\n" + lines + "\r\n";
}

class ResponseHeadCheckTest : public ::testing::TestWithParam<HeadCase> {};

// Runs once for each row and checks every field of the result, so a right verdict with a wrong
// status or length still fails.
TEST_P(ResponseHeadCheckTest, JudgesTheHead) {
  const HeadCase& c = GetParam();
  const Check::Result r = Check::Judge(c.raw, c.pszStatus, c.pszVersion, c.pszLength);
  EXPECT_EQ(c.verdict, r.verdict) << r.pszWhy;
  EXPECT_EQ(c.nStatus, r.nStatus);
  EXPECT_EQ(c.bHasLength, r.bHasLength);
  EXPECT_EQ(c.nLength, r.nLength);
  // Holds in both directions: a bad head must give a reason, and a good or interim one must give
  // an empty string. That string may not be null, since std::string is built from it.
  EXPECT_EQ(c.verdict == Check::HEAD_BAD, std::string(r.pszWhy) != "");
}

// "X-Long: " takes 8 characters, so 4086 letters bring the line to exactly 4094, or 4096 with its
// CRLF. The table expects this length to pass and one character more to fail, so the two constants
// pin the limit from both sides.
const std::string kLine4094 = "X-Long: " + std::string(4094 - 8, 'a');
const std::string kLine4095 = kLine4094 + "a";

// Rows run from good heads through interim ones to bad ones. Most bad rows differ from a good head
// in one point, so that a failure names the rule. The lengths probe the number's range:
// 9999999999999999999 is beyond a signed 64-bit value but fits an unsigned one, while
// 18446744073709551616 is 2^64, one more than uint64_t can hold.
INSTANTIATE_TEST_SUITE_P(
    Heads, ResponseHeadCheckTest,
    ::testing::Values(
        HeadCase{"plain", Head("HTTP/1.1 200 OK", kType), "200", "HTTP/1.1", nullptr,
                 Check::HEAD_GOOD, 200, false, 0},
        HeadCase{"no text", Head("HTTP/1.1 200", kType), "200", "HTTP/1.1", nullptr,
                 Check::HEAD_GOOD, 200, false, 0},
        HeadCase{"HTTP/1.0", Head("HTTP/1.0 404 Not Found", kType), "404", "HTTP/1.0", nullptr,
                 Check::HEAD_GOOD, 404, false, 0},
        HeadCase{"304", Head("HTTP/1.1 304 Not Modified", "Content-Length: 20\r\n"), "304",
                 "HTTP/1.1", "20", Check::HEAD_GOOD, 304, true, 20},
        HeadCase{"length", Head("HTTP/1.1 200 OK", "content-length:  \t42 \r\n"), "200", "HTTP/1.1",
                 " 42\t", Check::HEAD_GOOD, 200, true, 42},
        HeadCase{"lengths that agree",
                 Head("HTTP/1.1 200 OK", "Content-Length: 7\r\nContent-Length: 7\r\n"), "200",
                 "HTTP/1.1", "7", Check::HEAD_GOOD, 200, true, 7},
        HeadCase{"largest length",
                 Head("HTTP/1.1 200 OK", "Content-Length: 9999999999999999999\r\n"), "200",
                 "HTTP/1.1", "9999999999999999999", Check::HEAD_GOOD, 200, true,
                 9999999999999999999ull},
        HeadCase{"a Content-Length-Foo is another header",
                 Head("HTTP/1.1 200 OK", "Content-Length-Foo: x\r\n"), "200", "HTTP/1.1", nullptr,
                 Check::HEAD_GOOD, 200, false, 0},
        HeadCase{"longest line", Head("HTTP/1.1 200 OK", kLine4094 + "\r\n"), "200", "HTTP/1.1",
                 nullptr, Check::HEAD_GOOD, 200, false, 0},
        HeadCase{"interim 103", Head("HTTP/1.1 103 Early Hints", "Link: </a>\r\n"), "103",
                 "HTTP/1.1", nullptr, Check::HEAD_INTERIM, 103, false, 0},
        HeadCase{"interim without headers", Head("HTTP/1.1 100 Continue", ""), "100", "HTTP/1.1",
                 nullptr, Check::HEAD_INTERIM, 100, false, 0},
        // What WinInet makes of an answer without a status line.
        HeadCase{"made-up head", Head("HTTP/1.0 200 OK", ""), "200", "HTTP/1.0", nullptr,
                 Check::HEAD_BAD, 200, false, 0},
        HeadCase{"nothing", "\r\n", "0", "HTTP/1.1", nullptr, Check::HEAD_BAD, 0, false, 0},
        HeadCase{"empty", "", nullptr, nullptr, nullptr, Check::HEAD_BAD, 0, false, 0},
        HeadCase{"garbage", Head("FOO BAR", kType), "200", "HTTP/1.0", nullptr, Check::HEAD_BAD, 0,
                 false, 0},
        HeadCase{"ICY", Head("ICY 200 OK", kType), "200", "HTTP/1.0", nullptr, Check::HEAD_BAD, 0,
                 false, 0},
        HeadCase{"HTTP/2", Head("HTTP/2 200 OK", kType), "200", "HTTP/2", nullptr, Check::HEAD_BAD,
                 0, false, 0},
        HeadCase{"HTTP/1.9", Head("HTTP/1.9 200 OK", kType), "200", "HTTP/1.9", nullptr,
                 Check::HEAD_BAD, 0, false, 0},
        HeadCase{"lower case", Head("http/1.1 200 OK", kType), "200", "HTTP/1.1", nullptr,
                 Check::HEAD_BAD, 0, false, 0},
        HeadCase{"two digits", Head("HTTP/1.1 20 OK", kType), "20", "HTTP/1.1", nullptr,
                 Check::HEAD_BAD, 0, false, 0},
        HeadCase{"four digits", Head("HTTP/1.1 2000 OK", kType), "2000", "HTTP/1.1", nullptr,
                 Check::HEAD_BAD, 0, false, 0},
        HeadCase{"below 100", Head("HTTP/1.1 099 Odd", kType), "99", "HTTP/1.1", nullptr,
                 Check::HEAD_BAD, 0, false, 0},
        HeadCase{"two spaces", Head("HTTP/1.1  200 OK", kType), "200", "HTTP/1.1", nullptr,
                 Check::HEAD_BAD, 0, false, 0},
        HeadCase{"WinInet read another status", Head("HTTP/1.1 200 OK", kType), "404", "HTTP/1.1",
                 nullptr, Check::HEAD_BAD, 200, false, 0},
        HeadCase{"WinInet read another version", Head("HTTP/1.1 200 OK", kType), "200", "HTTP/1.0",
                 nullptr, Check::HEAD_BAD, 200, false, 0},
        HeadCase{"no status from WinInet", Head("HTTP/1.1 200 OK", kType), nullptr, "HTTP/1.1",
                 nullptr, Check::HEAD_BAD, 200, false, 0},
        HeadCase{"WinInet read another length", Head("HTTP/1.1 200 OK", "Content-Length: 7\r\n"),
                 "200", "HTTP/1.1", "8", Check::HEAD_BAD, 200, false, 0},
        HeadCase{"WinInet has a length the head lacks", Head("HTTP/1.1 200 OK", kType), "200",
                 "HTTP/1.1", "5", Check::HEAD_BAD, 200, false, 0},
        HeadCase{"WinInet lacks the head's length",
                 Head("HTTP/1.1 200 OK", "Content-Length: 7\r\n"), "200", "HTTP/1.1", nullptr,
                 Check::HEAD_BAD, 200, false, 0},
        HeadCase{"negative length", Head("HTTP/1.1 200 OK", "Content-Length: -1\r\n"), "200",
                 "HTTP/1.1", "-1", Check::HEAD_BAD, 200, false, 0},
        HeadCase{"word for a length", Head("HTTP/1.1 200 OK", "Content-Length: abc\r\n"), "200",
                 "HTTP/1.1", "abc", Check::HEAD_BAD, 200, false, 0},
        HeadCase{"empty length", Head("HTTP/1.1 200 OK", "Content-Length:\r\n"), "200", "HTTP/1.1",
                 "", Check::HEAD_BAD, 200, false, 0},
        HeadCase{"length and more", Head("HTTP/1.1 200 OK", "Content-Length: 12 13\r\n"), "200",
                 "HTTP/1.1", "12 13", Check::HEAD_BAD, 200, false, 0},
        HeadCase{"length past 64 bits",
                 Head("HTTP/1.1 200 OK", "Content-Length: 18446744073709551616\r\n"), "200",
                 "HTTP/1.1", "18446744073709551616", Check::HEAD_BAD, 200, false, 0},
        HeadCase{"lengths that disagree",
                 Head("HTTP/1.1 200 OK", "Content-Length: 20\r\nContent-Length: 10\r\n"), "200",
                 "HTTP/1.1", "20", Check::HEAD_BAD, 200, true, 20},
        HeadCase{"line too long", Head("HTTP/1.1 200 OK", kLine4095 + "\r\n"), "200", "HTTP/1.1",
                 nullptr, Check::HEAD_BAD, 0, false, 0},
        HeadCase{"head too long",
                 Head("HTTP/1.1 200 OK",
                      [] {
                        // Each line is 4096 bytes with its CRLF and within the line limit, so only
                        // the total can be at fault. The loop stops once the headers alone exceed
                        // MAX_HEAD, which keeps the row valid if that bound changes.
                        std::string lines;
                        while (lines.size() <= Check::MAX_HEAD) lines += kLine4094 + "\r\n";
                        return lines;
                      }()),
                 "200", "HTTP/1.1", nullptr, Check::HEAD_BAD, 0, false, 0},
        HeadCase{"no empty line", "HTTP/1.1 200 OK\r\n" + kType, "200", "HTTP/1.1", nullptr,
                 Check::HEAD_BAD, 0, false, 0}));

// A head read out of the body has no WinInet answers beside it: its own
// status line is all there is, with either line end.
TEST(ResponseHeadCheckText, JudgesAHeadReadFromTheBody) {
  // Bare LF ends every line here, and the length 3 is accepted with no second reading to compare
  // it with.
  const Check::Result lf = Check::JudgeText("HTTP/1.1 200 OK\nContent-Length: 3\n\n");
  EXPECT_EQ(Check::HEAD_GOOD, lf.verdict);
  EXPECT_EQ(200, lf.nStatus);
  EXPECT_TRUE(lf.bHasLength);
  EXPECT_EQ(3u, lf.nLength);
  EXPECT_EQ(Check::HEAD_INTERIM, Check::JudgeText("HTTP/1.1 103 Early\r\n\r\n").verdict);
  EXPECT_EQ(Check::HEAD_BAD, Check::JudgeText("FOO\r\nX: y\r\n\r\n").verdict);
  // The status line is fine and 200 is still reported, so the refusal comes from the
  // Transfer-Encoding header alone.
  const Check::Result chunked =
      Check::JudgeText("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
  EXPECT_EQ(Check::HEAD_BAD, chunked.verdict);
  EXPECT_EQ(200, chunked.nStatus);
}

// The end is the offset just past the empty line, which is where the body starts. With CRLF that
// is 17 + 6 + 2 = 25, with bare LF 16 + 5 + 1 = 22. Zero means the head is not complete yet, also
// when the text stops between the last CR and its LF.
TEST(ResponseHeadCheckText, FindsTheEndOfAHead) {
  struct {
    std::string text;
    size_t nEnd;
  } const cases[] = {
      {"HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody", 25},
      {"HTTP/1.1 200 OK\nA: b\n\nbody", 22},
      {"HTTP/1.1 200 OK\r\nA: b\r\n", 0},
      {"HTTP/1.1 200 OK\r\nA: b\r\n\r", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.nEnd, Check::HeadEnd(c.text)) << c.text;
}

}  // namespace
