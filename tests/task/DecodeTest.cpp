// The frame decoder through its real reports: what the sink receives, what
// is stored, and how many bytes the decoder lets go.
#include <climits>
#include <string>
#include <vector>

#include "TaskTestUtil.h"
#include "outside/WZLog.h"
#include "tools/frames/Frames.h"

namespace tasktest {
namespace {

using qkframes::BinaryFrame;
using qkframes::Check;
using qkframes::Encoding;
using qkframes::ErrorFrame;
using qkframes::HeaderLines;
using qkframes::NotModifiedFrame;
using qkframes::OkFrame;
using qkframes::Payload;
using qkframes::TextFrame;

// What a sink sees, without the task id.
struct Seen {
  bool bStatus;
  long nA, nB, nC;
  std::string strText;
  bool operator==(const Seen& o) const {
    return bStatus == o.bStatus && nA == o.nA && nB == o.nB && nC == o.nC && strText == o.strText;
  }
};
std::ostream& operator<<(std::ostream& os, const Seen& s) {
  if (s.bStatus) return os << "status " << s.nA << " \"" << s.strText << "\"";
  return os << "result " << s.nA << "/" << s.nB << (s.nC ? " complete" : "");
}
Seen Status(long nCode, const std::string& strText = "") { return {true, nCode, 0, 0, strText}; }
Seen Result(long nSeqNo, long nTotalNo, long bComplete) {
  return {false, nSeqNo, nTotalNo, bComplete, ""};
}

// The 16-byte 304 frame, spelled out: 0x8D is the sum of 05 and the twelve
// characters of "X-CODE:304\r\n".
const std::string k304("\x02\x8D\x05X-CODE:304\r\n\x03", 16);

// A binary frame whose payload is 40 bytes: 46 bytes in all.
std::string Binary40() {
  std::string payload = "X-CODE:304\r\nX-PAD:" + std::string(20, 'p') + "\r\n";
  return BinaryFrame(payload);
}

class DecodeTest : public TaskTest {
 protected:
  std::vector<Seen> SeenBy(DORevEdo::CCmdTask* pTask) {
    std::vector<Seen> out;
    for (const Event& e : Settled()) {
      if (e.nTaskId == pTask->GetTaskId()) out.push_back({e.bStatus, e.nA, e.nB, e.nC, e.strText});
    }
    return out;
  }
  std::string Part(DORevEdo::CCmdTask* pTask, long nSeqNo, BOOL bIgnoreExpiry = FALSE) {
    BYTE* p = nullptr;
    UINT n = 0;
    if (!pTask->GetData(nSeqNo, &p, &n, bIgnoreExpiry)) return "<none>";
    std::string s(reinterpret_cast<char*>(p), n);
    delete[] p;
    return s;
  }
};

TEST_F(DecodeTest, OneBlockCases) {
  struct Case {
    const char* pszName;
    std::string bytes;
    int nOffered;            // -1: all
    BOOL bOk;                // no failure for the handler to report
    int nConsumed;           // -1: all
    std::vector<Seen> seen;  // with the handler's report of a failure
  };
  std::string many6;
  for (int i = 0; i < 50; ++i) many6 += TextFrame(Payload("X-CODE:304\r\n"), 6);
  const Case cases[] = {
      {"304 frame", k304, -1, TRUE, 16, {Status(304)}},
      {"wrong check byte",
       NotModifiedFrame({}, Check::kBad),
       -1,
       FALSE,
       0,
       {Status(500, "Parse Data Error!")}},
      // Consumed, unlike what is reported: a skipped frame must not stay.
      {"type 6 is skipped", TextFrame(Payload("X-CODE:304\r\n"), 6), -1, TRUE, 16, {}},
      {"many skipped frames then one", many6 + k304, -1, TRUE, 50 * 16 + 16, {Status(304)}},
      {"noise before a frame", "abc" + k304, -1, TRUE, 19, {Status(304)}},
      {"noise alone", std::string("ab\x01\x05\x03", 5), -1, TRUE, 5, {}},
      {"binary frame, one byte short", Binary40(), 45, TRUE, 0, {}},
      {"binary frame whole", Binary40(), 46, TRUE, 46, {Status(304)}},
      {"binary frame after noise, short", "zz" + Binary40(), 47, TRUE, 2, {}},
      {"only a start byte", std::string("\x02", 1), -1, TRUE, 0, {}},
      {"no line break at all", TextFrame(Payload("X-CODE:304")), -1, FALSE, -1, {Status(500)}},
      {"names in lower case", TextFrame(Payload("x-code:304\r\n")), -1, TRUE, 16, {Status(304)}},
      {"500 with a description", ErrorFrame("busy"), -1, FALSE, -1, {Status(500, "busy")}},
      {"description with colons",
       TextFrame(Payload("X-CODE:500\r\nX-DESC: a:b \r\n")),
       -1,
       FALSE,
       -1,
       {Status(500, "a:b")}},
      {"empty description",
       TextFrame(Payload("X-CODE:500\r\nX-DESC:\r\n")),
       -1,
       FALSE,
       -1,
       {Status(500)}},
      {"no code line", TextFrame(Payload("X-DESC:odd\r\n")), -1, FALSE, -1, {Status(500, "odd")}},
      {"code after the last line break is ignored",
       TextFrame(Payload("X-DESC:d\r\nX-CODE:304")),
       -1,
       FALSE,
       -1,
       {Status(500, "d")}},
      {"200 without data", TextFrame(Payload("X-CODE:200\r\nX-SEQNO:1\r\n")), -1, TRUE, -1, {}},
      {"200 with only the zero byte", TextFrame(Payload("X-CODE:200\r\n", "")), -1, TRUE, -1, {}},
      {"200 without X-SEQNO is part 1",
       OkFrame("data", Encoding::kText),
       -1,
       TRUE,
       -1,
       {Result(1, 0, 0)}},
      {"frames before a bad one are processed",
       k304 + NotModifiedFrame({}, Check::kBad),
       -1,
       FALSE,
       16,
       {Status(304), Status(500, "Parse Data Error!")}},
      // A block's parts are reported together: before what follows them.
      {"parts then a 304 in one block",
       OkFrame("a", Encoding::kText, HeaderLines().SeqNo(1).TotalNo(3)) +
           OkFrame("b", Encoding::kGzip, HeaderLines().SeqNo(2)) + k304,
       -1,
       TRUE,
       -1,
       {Result(1, 3, 0), Result(2, 3, 0), Status(304)}},
      {"parts then a damaged frame in one block",
       OkFrame("a", Encoding::kText, HeaderLines().SeqNo(1).TotalNo(3)) +
           OkFrame("b", Encoding::kText, HeaderLines().SeqNo(2)) +
           NotModifiedFrame({}, Check::kBad),
       -1,
       FALSE,
       -2,
       {Result(1, 3, 0), Result(2, 3, 0), Status(500, "Parse Data Error!")}},
      {"a binary mark inside a text frame",
       std::string("\x02\x00\x05", 3) + "X-CODE\x04:304\r\n\x03",
       -1,
       FALSE,
       0,
       {Status(500, "Parse Data Error!")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    DORevEdo::CCmdTask* pTask = NewTask();
    const int nOffered = c.nOffered < 0 ? static_cast<int>(c.bytes.size()) : c.nOffered;
    int nConsumed = -1;
    EXPECT_EQ(c.bOk, !DecodeAsHandler(pTask, c.bytes, nOffered, &nConsumed).IsFailed());
    // -2: all but the last 16 bytes.
    const int nExpected = c.nConsumed == -1   ? nOffered
                          : c.nConsumed == -2 ? nOffered - 16
                                              : c.nConsumed;
    EXPECT_EQ(nExpected, nConsumed);
    EXPECT_EQ(c.seen, SeenBy(pTask));
  }
}

TEST_F(DecodeTest, ChecksumErrorIsLogged) {
  DORevEdo::CCmdTask* pTask = NewTask();
  const std::string bad = NotModifiedFrame({}, Check::kBad);
  int nConsumed = -1;
  EXPECT_TRUE(pTask->DecodeFrames(Bytes(bad), static_cast<int>(bad.size()), &nConsumed).IsFailed());
  const std::string log = ReadFileBytes(g_Log.GetFileName());
  EXPECT_NE(std::string::npos,
            log.find("[" + std::to_string(pTask->GetTaskId()) + "]Frame CheckSum Error"));
}

// Each frame arriving in two pieces, split at every byte: nothing before the
// last byte is in, exactly one report after it, and nothing left over.
TEST_F(DecodeTest, EveryFrameSplitAtEveryByte) {
  const struct {
    const char* pszName;
    std::string frame;
    Seen seen;
    bool bFails;  // the last piece ends the run as a failure
  } frames[] = {
      {"text 304", k304, Status(304), false},
      {"binary 304", Binary40(), Status(304), false},
      {"text part", OkFrame("hello\x02world", Encoding::kText, HeaderLines().SeqNo(1).TotalNo(1)),
       Result(1, 1, 1), false},
      {"gzip part", OkFrame("hello gzip", Encoding::kGzip, HeaderLines().SeqNo(1).TotalNo(1)),
       Result(1, 1, 1), false},
      {"error", ErrorFrame("busy"), Status(500, "busy"), true},
  };
  for (const auto& f : frames) {
    SCOPED_TRACE(f.pszName);
    DORevEdo::CCmdTask* pTask = NewTask();
    const std::string noisy = "xy" + f.frame;
    for (size_t k = 1; k < noisy.size(); ++k) {
      pTask->BeginRun();  // each split is an answer of its own
      Feeder feeder(pTask);
      EXPECT_TRUE(feeder.Feed(noisy.substr(0, k)));
      EXPECT_EQ(!f.bFails, feeder.Feed(noisy.substr(k)) != FALSE);
      EXPECT_EQ(0u, feeder.Held()) << "split at " << k;
    }
    EXPECT_EQ(std::vector<Seen>(noisy.size() - 1, f.seen), SeenBy(pTask));
  }
}

TEST_F(DecodeTest, MultiPartAnswerReplacesAndCompletes) {
  DORevEdo::CCmdTask* pTask = NewTask();
  Feeder feeder(pTask);
  feeder.Feed(OkFrame("first", Encoding::kText, HeaderLines().SeqNo(1).TotalNo(2)));
  feeder.Feed(OkFrame("second", Encoding::kGzip, HeaderLines().SeqNo(1).TotalNo(2)));
  feeder.Feed(OkFrame("third", Encoding::kText, HeaderLines().SeqNo(2)));
  EXPECT_EQ((std::vector<Seen>{Result(1, 2, 0), Result(1, 2, 0), Result(2, 2, 1)}), SeenBy(pTask));
  EXPECT_EQ("second", Part(pTask, 1));
  EXPECT_EQ("third", Part(pTask, 2));
  EXPECT_EQ("<none>", Part(pTask, 3));
}

// Parts the server gets wrong, each in one block with what follows it: a
// bad part is one "Parse Data Error!" that ends the answer (nothing after
// it is stored or reported), and "complete" comes once, only when parts 1
// to the count have all come.
TEST_F(DecodeTest, BadPartsEndTheAnswerAndCompleteComesOnce) {
  const auto part = [](const char* pszData, HeaderLines lines) {
    return OkFrame(pszData, Encoding::kText, lines);
  };
  const std::string part2 = part("two", HeaderLines().SeqNo(2).TotalNo(2));
  const Seen parseError = Status(500, "Parse Data Error!");
  const struct {
    const char* pszName;
    std::string block;
    std::vector<Seen> seen;
    std::vector<std::string> parts;  // parts 1 and 2 afterwards
  } cases[] = {
      {"part number 0",
       part("one", HeaderLines().SeqNo(0).TotalNo(2)) + part2,
       {parseError},
       {"<none>", "<none>"}},
      {"part number -1",
       part("one", HeaderLines().SeqNo(-1).TotalNo(2)) + part2,
       {parseError},
       {"<none>", "<none>"}},
      {"part number above the count",
       part("one", HeaderLines().SeqNo(5).TotalNo(2)) + part2,
       {parseError},
       {"<none>", "<none>"}},
      {"part number 2^31",
       TextFrame(Payload("X-CODE:200\r\nX-SEQNO:2147483648\r\nX-TOTALNO:2\r\n", "one")) + part2,
       {parseError},
       {"<none>", "<none>"}},
      {"count 0",
       part("one", HeaderLines().SeqNo(1).TotalNo(0)) + part2,
       {parseError},
       {"<none>", "<none>"}},
      {"count below 0",
       part("one", HeaderLines().SeqNo(1).TotalNo(-3)) + part2,
       {parseError},
       {"<none>", "<none>"}},
      {"gzip that cannot be inflated",
       BinaryFrame(Payload("X-CODE:200\r\nX-SEQNO:1\r\nX-TOTALNO:2\r\n", "not gzip")) + part2,
       {parseError},
       {"<none>", "<none>"}},
      {"the final part twice",
       part("one", HeaderLines().SeqNo(1).TotalNo(2)) + part2 +
           part("again", HeaderLines().SeqNo(2)),
       {Result(1, 2, 0), Result(2, 2, 1)},
       {"one", "two"}},
      {"the final part first",
       part2 + part("one", HeaderLines().SeqNo(1)),
       {Result(2, 2, 0), Result(1, 2, 1)},
       {"one", "two"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    DORevEdo::CCmdTask* pTask = NewTask();
    int nConsumed = -1;
    const DecodeOutcome outcome =
        DecodeAsHandler(pTask, c.block, static_cast<int>(c.block.size()), &nConsumed);
    // A bad part is the run's one failure; decoding stops behind it.
    EXPECT_EQ(c.seen.front() == parseError, outcome.IsFailed());
    if (!outcome.IsFailed()) {
      EXPECT_EQ(static_cast<int>(c.block.size()), nConsumed);
    }
    EXPECT_EQ(c.seen, SeenBy(pTask));
    EXPECT_EQ(c.parts, (std::vector<std::string>{Part(pTask, 1, TRUE), Part(pTask, 2, TRUE)}));
    EXPECT_TRUE(pTask->IsAnswerEnded());
  }
}

// A part that cannot be inflated is an error of the answer, not an empty
// part: nothing is stored, and the answer ends there.
TEST_F(DecodeTest, GzipPartsAndOneThatCannotBeInflated) {
  DORevEdo::CCmdTask* pTask = NewTask();
  std::string big;
  for (int i = 0; big.size() < 300000; ++i) big += "line " + std::to_string(i) + "\n";
  Feeder feeder(pTask);
  feeder.Feed(OkFrame(big, Encoding::kGzip, HeaderLines().SeqNo(1).TotalNo(2)));
  feeder.Feed(BinaryFrame(Payload("X-CODE:200\r\nX-SEQNO:2\r\n", "not a gzip stream")));
  EXPECT_EQ((std::vector<Seen>{Result(1, 2, 0), Status(500, "Parse Data Error!")}), SeenBy(pTask));
  EXPECT_EQ(big, Part(pTask, 1));
  EXPECT_EQ("<none>", Part(pTask, 2));
  EXPECT_TRUE(pTask->IsAnswerEnded());
}

// Gzip data goes straight into the part when its trailer tells the size,
// and through the general path when it does not; both give the same part,
// and a stream that lies about its size is refused either way.
TEST_F(DecodeTest, GzipStreamsWhatEverTheirTrailerTells) {
  std::string text;
  for (int i = 0; text.size() < 5000; ++i) text += "row " + std::to_string(i) + "\n";
  const std::string gz = qkframes::Gzip(text);
  std::string shortTrailer = gz;
  shortTrailer[gz.size() - 4] = static_cast<char>(shortTrailer[gz.size() - 4] - 1);
  std::string longTrailer = gz;
  longTrailer[gz.size() - 4] = static_cast<char>(longTrailer[gz.size() - 4] + 1);
  std::string hugeTrailer = gz;
  hugeTrailer[gz.size() - 1] = '\x7f';
  const struct {
    const char* pszName;
    std::string data;
    std::string part;  // "<none>": refused
  } cases[] = {
      {"one member", gz, text},
      {"two members, the trailer tells the last", qkframes::Gzip("head ") + gz, "head " + text},
      {"an empty member after the data", gz + qkframes::Gzip(""), text},
      {"an empty stream", qkframes::Gzip(""), ""},
      {"a trailer one short", shortTrailer, "<none>"},
      {"a trailer one long", longTrailer, "<none>"},
      {"a trailer past every limit", hugeTrailer, "<none>"},
      {"bytes after the member", gz + "tail", "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    DORevEdo::CCmdTask* pTask = NewTask();
    Feeder feeder(pTask);
    feeder.Feed(BinaryFrame(Payload("X-CODE:200\r\nX-SEQNO:1\r\nX-TOTALNO:1\r\n", c.data)));
    const bool bStored = c.part != "<none>";
    EXPECT_EQ(std::vector<Seen>{bStored ? Result(1, 1, 1) : Status(500, "Parse Data Error!")},
              SeenBy(pTask));
    EXPECT_EQ(c.part, Part(pTask, 1, TRUE));
  }
}

// The frames of a run may change their times: every new text counts, also
// one seen before, and an unreadable one leaves the last time in place,
// within a run and across runs.
TEST_F(DecodeTest, EachWireTimeOfARunCounts) {
  const time_t past = 946684800;     // 2000-01-01
  const time_t future = 2145830400;  // 2037-12-31, within every target's range
  const std::string pastLine = "X-EXPIRE:" + qkframes::FormatWireTime(past) + "\r\n";
  const std::string futureLine = "X-EXPIRE:" + qkframes::FormatWireTime(future) + "\r\n";
  const std::string unreadable = "X-EXPIRE:20001301-000000\r\n";
  DORevEdo::CCmdTask* pTask = NewTask();
  Feeder feeder(pTask);
  const auto part = [](const std::string& lines) {
    return TextFrame(Payload("X-CODE:200\r\nX-SEQNO:1\r\nX-TOTALNO:9\r\n" + lines, "x"));
  };
  const struct {
    std::string lines;
    bool bFresh;
  } steps[] = {
      {pastLine, false},  {futureLine, true}, {pastLine, false},   {futureLine, true},
      {unreadable, true}, {pastLine, false},  {unreadable, false}, {futureLine, true},
  };
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    SCOPED_TRACE(i);
    if (i == 4) pTask->BeginRun();
    feeder.Feed(part(steps[i].lines));
    EXPECT_EQ(steps[i].bFresh ? "x" : "<none>", Part(pTask, 1));
  }
}

TEST_F(DecodeTest, ExpiryFromHeaderLines) {
  const time_t past = 946684800;  // 2000-01-01
  const struct {
    const char* pszName;
    std::string line;
    bool bFresh;
  } cases[] = {
      {"readable, in the past", "X-EXPIRE:" + qkframes::FormatWireTime(past) + "\r\n", false},
      {"lower case name", "x-expire:" + qkframes::FormatWireTime(past) + "\r\n", false},
      {"14 characters", "X-EXPIRE:20000101-00000\r\n", true},
      {"month 13", "X-EXPIRE:20001301-000000\r\n", true},
      {"hour 24", "X-EXPIRE:20000101-240000\r\n", true},
      {"not a number", "X-EXPIRE:yesterday-at-noon\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    DORevEdo::CCmdTask* pTask = NewTask();
    Feeder feeder(pTask);
    feeder.Feed(OkFrame("x", Encoding::kText, HeaderLines().SeqNo(1).TotalNo(1)));
    // The expiry counts in a frame of any code.
    feeder.Feed(TextFrame(Payload("X-CODE:500\r\nX-DESC:busy\r\n" + c.line)));
    EXPECT_EQ(c.bFresh ? "x" : "<none>", Part(pTask, 1));
    EXPECT_EQ("x", Part(pTask, 1, TRUE));
    EXPECT_EQ((std::vector<Seen>{Result(1, 1, 1), Status(500, "busy")}), SeenBy(pTask));
  }
}

// Part counts raised to the largest for one test, the defaults back after.
struct UnlimitedParts {
  UnlimitedParts() {
    DORevEdo::CCmdTask::SetAnswerLimits(DORevEdo::CCmdTask::kDefaultMaxAnswerBytes, LONG_MAX);
  }
  ~UnlimitedParts() {
    DORevEdo::CCmdTask::SetAnswerLimits(DORevEdo::CCmdTask::kDefaultMaxAnswerBytes,
                                        DORevEdo::CCmdTask::kDefaultMaxAnswerParts);
  }
  UnlimitedParts(const UnlimitedParts&) = delete;
  UnlimitedParts& operator=(const UnlimitedParts&) = delete;
};

TEST_F(DecodeTest, HeaderValuesTable) {
  // Numbers this large are past the default part limit; without it the
  // numbers themselves show.
  const UnlimitedParts unlimited;
  const struct {
    const char* pszName;
    std::string lines;
    Seen seen;
  } cases[] = {
      // Part 3 of 3 alone: parts 1 and 2 have not come, so not complete.
      {"sign and blanks", "X-SEQNO:  +3\r\nX-TOTALNO:3x\r\n", Result(3, 3, 0)},
      {"no digits count as 0", "X-SEQNO:abc\r\nX-TOTALNO:1\r\n", Status(500, "Parse Data Error!")},
      {"leading colons are dropped", "::X-SEQNO::4\r\nX-TOTALNO:5\r\n", Result(4, 5, 0)},
      {"prefix match on the name", "X-SEQNOXYZ:6\r\nX-TOTALNO-ALL:6\r\n", Result(6, 6, 0)},
      {"the last line wins", "X-SEQNO:1\r\nX-SEQNO:2\r\nX-TOTALNO:9\r\n", Result(2, 9, 0)},
      {"a line without a value", "X-SEQNO:\r\nX-TOTALNO:1\r\n", Result(1, 1, 1)},
      {"huge numbers saturate", "X-SEQNO:99999999999999\r\nX-TOTALNO:2147483647\r\n",
       Result(2147483647, 2147483647, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    DORevEdo::CCmdTask* pTask = NewTask();
    Feeder feeder(pTask);
    feeder.Feed(TextFrame(Payload("X-CODE:200\r\n" + c.lines, "d")));
    EXPECT_EQ(std::vector<Seen>{c.seen}, SeenBy(pTask));
  }
}

// A text frame that is still open after the largest frame there can be:
// one failure, then its rest is dropped and a next frame would decode.
TEST_F(DecodeTest, OversizedTextFrameIsReportedOnceAndDropped) {
  DORevEdo::CCmdTask* pTask = NewTask();
  std::string stream = std::string("\x02\x11\x05", 3);
  for (int i = 0; i < 90000; ++i) stream += (i % 97 == 0) ? '\x02' : 'a';
  stream += '\x03';
  stream += k304;
  Feeder feeder(pTask);
  int nFailures = 0;
  for (size_t i = 0; i < stream.size(); i += 255)
    nFailures += feeder.Feed(stream.substr(i, 255)) ? 0 : 1;
  EXPECT_EQ(1, nFailures);
  EXPECT_EQ((std::vector<Seen>{Status(500, "Parse Data Error!"), Status(304)}), SeenBy(pTask));
  EXPECT_EQ(0u, feeder.Held());
}

// A text frame longer than the largest frame fares the same whether it is
// offered whole or while it arrives (the handler's window holds all of it,
// but whether it is offered early depends on the bytes it carries): the
// run's one failure, and nothing of it stored.
TEST_F(DecodeTest, OverlongTextFrameFaresTheSameWholeOrInPieces) {
  const std::string stream =
      OkFrame(std::string(70000, 'a'), Encoding::kText, HeaderLines().SeqNo(1).TotalNo(1)) + k304;
  for (size_t nPiece : {stream.size(), size_t{255}}) {
    SCOPED_TRACE(nPiece);
    DORevEdo::CCmdTask* pTask = NewTask();
    Feeder feeder(pTask);
    int nFailures = 0;
    for (size_t i = 0; i < stream.size(); i += nPiece) {
      nFailures += feeder.Feed(stream.substr(i, nPiece)) ? 0 : 1;
    }
    EXPECT_EQ(1, nFailures);
    const std::vector<Seen> seen = SeenBy(pTask);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(Status(500, "Parse Data Error!"), seen.front());
    // Offered whole with the 304 behind it, decoding stops at the failure:
    // the run never has a second end.
    if (nPiece == stream.size()) {
      EXPECT_EQ(1u, seen.size());
    }
    BYTE* pData = nullptr;
    UINT nData = 0;
    EXPECT_FALSE(pTask->GetData(1, &pData, &nData, TRUE));
    delete[] pData;
    EXPECT_EQ(0u, feeder.Held());
  }
}

// Large frames arriving in small pieces, as the transport hands them on;
// the held bytes never exceed one frame.
TEST_F(DecodeTest, LargeFramesInSmallPieces) {
  DORevEdo::CCmdTask* pTask = NewTask();
  std::string text;
  for (int i = 0; text.size() < 65000; ++i)
    text += static_cast<char>(i % 2 ? '\x02' : 'a' + i % 26);
  std::string skipped;
  for (int i = 0; i < 2000; ++i) skipped += TextFrame(Payload("X-CODE:304\r\n"), 7);
  std::string big(65000, 'z');
  const std::string stream =
      OkFrame(text, Encoding::kText, HeaderLines().SeqNo(1).TotalNo(3)) + skipped +
      BinaryFrame(Payload("X-CODE:200\r\nX-SEQNO:2\r\n", qkframes::Gzip(big))) +
      OkFrame(big.substr(0, 1000), Encoding::kText, HeaderLines().SeqNo(3));
  Feeder feeder(pTask);
  size_t nMaxHeld = 0;
  for (size_t i = 0; i < stream.size(); i += 255) {
    EXPECT_TRUE(feeder.Feed(stream.substr(i, 255)));
    nMaxHeld = std::max(nMaxHeld, feeder.Held());
  }
  EXPECT_EQ((std::vector<Seen>{Result(1, 3, 0), Result(2, 3, 0), Result(3, 3, 1)}), SeenBy(pTask));
  EXPECT_EQ(text, Part(pTask, 1));
  EXPECT_EQ(big, Part(pTask, 2));
  EXPECT_EQ(0u, feeder.Held());
  EXPECT_LE(nMaxHeld, text.size() + 64);
}

// The largest binary frame completes in the window the handler offers.
TEST_F(DecodeTest, LargestBinaryFrameCompletes) {
  DORevEdo::CCmdTask* pTask = NewTask();
  std::string head = "X-CODE:200\r\nX-SEQNO:1\r\nX-TOTALNO:1\r\n";
  head += '\0';
  // Bytes that do not compress, as many as make the gzip stream fill the
  // largest payload exactly: the part must inflate to be stored.
  const size_t nTarget = FrameFormat::kMaxBinaryPayload - head.size();
  std::string noise;
  unsigned nSeed = 12345;
  for (size_t i = 0; i < nTarget - 64; ++i) {
    nSeed = nSeed * 1103515245u + 12345u;
    noise += static_cast<char>(nSeed >> 24);
  }
  std::string gz = qkframes::Gzip(noise);
  while (gz.size() < nTarget) {
    noise += static_cast<char>(noise.size() * 7);
    gz = qkframes::Gzip(noise);
  }
  ASSERT_EQ(nTarget, gz.size());
  const std::string frame = BinaryFrame(head + gz);
  ASSERT_EQ(FrameFormat::kMaxFrameLength, frame.size());
  Feeder feeder(pTask);
  for (size_t i = 0; i < frame.size(); i += 255) EXPECT_TRUE(feeder.Feed(frame.substr(i, 255)));
  EXPECT_EQ(std::vector<Seen>{Result(1, 1, 1)}, SeenBy(pTask));
  EXPECT_EQ(noise, Part(pTask, 1));
  EXPECT_EQ(0u, feeder.Held());
}

// What the handler learns of a run's answer through IRunTarget: whether a
// frame has ended it, and the last part stored.
TEST_F(DecodeTest, AnswerEndsWithItsLastPartA304OrAnError) {
  const struct {
    const char* pszName;
    std::vector<std::string> frames;
    BOOL bEnded;
    long nLastSeqNo, nTotalNo;
  } cases[] = {
      {"nothing yet", {}, FALSE, 0, 0},
      {"first of two parts",
       {OkFrame("a", Encoding::kText, HeaderLines().SeqNo(1).TotalNo(2))},
       FALSE,
       1,
       2},
      {"both parts",
       {OkFrame("a", Encoding::kText, HeaderLines().SeqNo(1).TotalNo(2)),
        OkFrame("b", Encoding::kGzip, HeaderLines().SeqNo(2))},
       TRUE,
       2,
       2},
      {"the last part first, then an earlier one",
       {OkFrame("b", Encoding::kText, HeaderLines().SeqNo(2).TotalNo(2)),
        OkFrame("a", Encoding::kText, HeaderLines().SeqNo(1))},
       TRUE,
       1,
       2},
      {"one part without a number",
       {OkFrame("a", Encoding::kText, HeaderLines().TotalNo(1))},
       TRUE,
       1,
       1},
      {"a part without a count",
       {OkFrame("a", Encoding::kText, HeaderLines().SeqNo(1))},
       FALSE,
       1,
       0},
      {"a part above the count that came later, then the parts within it",
       {OkFrame("c", Encoding::kText, HeaderLines().SeqNo(3)),
        OkFrame("a", Encoding::kText, HeaderLines().SeqNo(1).TotalNo(2)),
        OkFrame("b", Encoding::kText, HeaderLines().SeqNo(2))},
       TRUE,
       2,
       2},
      {"as many parts as the count, one of them above it",
       {OkFrame("c", Encoding::kText, HeaderLines().SeqNo(3)),
        OkFrame("a", Encoding::kText, HeaderLines().SeqNo(1).TotalNo(2))},
       FALSE,
       1,
       2},
      {"not modified", {NotModifiedFrame()}, TRUE, 0, 0},
      {"error frame", {ErrorFrame("busy")}, TRUE, 0, 0},
      {"no header line", {TextFrame(Payload("X-CODE:304"))}, TRUE, 0, 0},
      {"code 200 without data",
       {TextFrame(Payload("X-CODE:200\r\nX-SEQNO:1\r\nX-TOTALNO:1\r\n"))},
       FALSE,
       0,
       0},
      {"a skipped frame type", {TextFrame(Payload("X-CODE:304\r\n"), 6)}, FALSE, 0, 0},
      {"a checksum failure", {NotModifiedFrame({}, Check::kBad)}, FALSE, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    DORevEdo::CCmdTask* pTask = NewTask();
    IRunTarget* pTarget = pTask;
    Feeder feeder(pTask);
    for (const std::string& frame : c.frames) feeder.Feed(frame);
    long nLastSeqNo = -1, nTotalNo = -1;
    pTarget->GetAnswerProgress(&nLastSeqNo, &nTotalNo);
    EXPECT_EQ(c.bEnded, pTask->IsAnswerEnded());
    EXPECT_EQ(c.nLastSeqNo, nLastSeqNo);
    EXPECT_EQ(c.nTotalNo, nTotalNo);
  }
}

TEST_F(DecodeTest, ReportsStopWhileStoppedOrCancelled) {
  DORevEdo::CCmdTask* pTask = NewTask();
  pTask->SetRunMode(DORevEdo::CMD_RUN_PERIODIC);
  pTask->SetInterval(1000);
  Feeder feeder(pTask);
  pTask->Stop();
  feeder.Feed(k304);
  pTask->NotifyStatus(500, "x");
  EXPECT_TRUE(SeenBy(pTask).empty());
  // Parts still arrive while stopped; only the reports are held back.
  pTask->BeginRun();  // the 304 ended the last answer
  feeder.Feed(OkFrame("kept", Encoding::kText));
  EXPECT_EQ("kept", Part(pTask, 1));

  pTask->SetModule("");  // Start fails, yet clears both flags
  EXPECT_FALSE(pTask->Start());
  feeder.Feed(k304);
  EXPECT_EQ(std::vector<Seen>{Status(304)}, SeenBy(pTask));

  pTask->Cancel();
  EXPECT_TRUE(pTask->IsCancelled());
  feeder.Feed(k304);
  EXPECT_EQ(std::vector<Seen>{Status(304)}, SeenBy(pTask));
}

}  // namespace
}  // namespace tasktest
