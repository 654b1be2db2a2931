// How a session reads an answer: redirects and cookies left alone, pieces
// handed on as they arrive, a cut answer left to the handler, and a time-out
// that bounds silence rather than length.
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

#include "SessionFixture.h"

namespace transporttest {
namespace {

using Calls = RecordingHandler::Calls;
using std::chrono::milliseconds;

// How long the server gives the handler to see a piece before it sends the
// next one anyway.
const milliseconds kPieceDeadline{5000};

class AsyncHttpSessionAnswerTest : public SessionFixture {};

TEST_F(AsyncHttpSessionAnswerTest, RedirectIsReportedAndNotFollowed) {
  testserver::ScriptedServer target;
  m_server.SetScript([&target](const testserver::Request&, testserver::Connection& c) {
    c.SendAnswer(302, {"Location: " + target.Url("/elsewhere")}, "moved");
  });
  Send("/cmd");
  EXPECT_EQ((Calls{"begin", "status 302", "end"}), m_handler.Folded());
  EXPECT_EQ(1u, m_server.Requests().size());
  EXPECT_TRUE(target.Requests().empty());
}

TEST_F(AsyncHttpSessionAnswerTest, CookiesThatTheServerSetsAreNeverSentBack) {
  m_server.SetScript([](const testserver::Request&, testserver::Connection& c) {
    c.SendAnswer(200, {"Set-Cookie: QKSESSION=s3cr3t; Path=/"}, "ok");
  });
  Send("/login");
  Send("/next");
  CAsyncHttpSession fresh;
  RecordingHandler freshHandler;
  ASSERT_TRUE(fresh.Open(&freshHandler));
  SendRun(fresh, m_server.Url("/again"), "x=1");
  fresh.Close();

  const std::vector<testserver::Request> requests = m_server.Requests();
  ASSERT_EQ(3u, requests.size());
  for (const testserver::Request& r : requests) EXPECT_FALSE(r.HasHeader("Cookie")) << r.path;
  EXPECT_EQ("end", freshHandler.Folded().back());
}

struct PieceCase {
  const char* name;
  std::vector<size_t> sizes;
  bool bLength;  // announce a Content-Length; otherwise the close ends the body
};

void PrintTo(const PieceCase& c, std::ostream* os) { *os << c.name; }

class PiecesTest : public SessionFixture, public ::testing::WithParamInterface<PieceCase> {};

// The server sends each piece only once the handler has seen every byte
// before it: a session that waits for a fuller buffer leaves the server
// waiting out its deadline.
TEST_P(PiecesTest, EachPieceReachesTheHandlerBeforeTheNextIsSent) {
  const PieceCase& param = GetParam();
  size_t nTotal = 0;
  for (size_t n : param.sizes) nTotal += n;
  std::atomic<int> nStarved{0};
  m_server.SetScript([&](const testserver::Request&, testserver::Connection& c) {
    std::vector<std::string> lines;
    if (param.bLength) lines.push_back("Content-Length: " + std::to_string(nTotal));
    if (!c.SendHead(200, lines)) return;
    // The head alone first, then a pause.
    if (!m_handler.WaitFor(
            [](const Calls& calls) { return !calls.empty() && calls.back() == "status 200"; },
            kPieceDeadline))
      ++nStarved;
    size_t nSent = 0;
    for (size_t n : param.sizes) {
      if (!c.Send(Pattern(n, nSent))) return;
      nSent += n;
      if (!m_handler.WaitForBytes(nSent, kPieceDeadline)) ++nStarved;
    }
  });
  Send("/pieces");
  ASSERT_TRUE(m_server.WaitForAnswered(1, kDeadline));

  EXPECT_EQ(0, nStarved.load());
  EXPECT_EQ((Calls{"begin", "status 200", "data", "end"}), m_handler.Folded());
  for (const std::string& p : m_handler.Pieces()) EXPECT_LE(p.size(), 255u);
  EXPECT_EQ(Pattern(nTotal), m_handler.Body());
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, PiecesTest,
    ::testing::Values(PieceCase{"OneFrame", {16}, true},
                      PieceCase{"SmallPieces", {1, 16, 7, 2}, true},
                      PieceCase{"AroundOneRead", {255, 1, 254, 256, 600}, true},
                      PieceCase{"CloseDelimited", {16, 300, 5}, false}),
    [](const ::testing::TestParamInfo<PieceCase>& p) { return std::string(p.param.name); });

struct CutCase {
  const char* name;
  const char* length;  // the Content-Length announced, or "" for none
  size_t nSent;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutBodyTest : public SessionFixture, public ::testing::WithParamInterface<CutCase> {};

// However the body ends, the session hands on what came and ends the run;
// whether the answer is whole is for the handler to judge.
TEST_P(CutBodyTest, DeliversTheBytesSentThenEndsWithoutAFailure) {
  const CutCase& param = GetParam();
  m_server.SetScript([&param](const testserver::Request&, testserver::Connection& c) {
    std::vector<std::string> lines;
    if (*param.length != '\0') lines.push_back(std::string("Content-Length: ") + param.length);
    if (c.SendHead(200, lines)) c.Send(Pattern(param.nSent));
  });
  Send("/cut");

  const Calls expected = param.nSent == 0 ? Calls{"begin", "status 200", "end"}
                                          : Calls{"begin", "status 200", "data", "end"};
  EXPECT_EQ(expected, m_handler.Folded());
  EXPECT_EQ(Pattern(param.nSent), m_handler.Body());
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutBodyTest,
                         ::testing::Values(CutCase{"CloseAfterSomeBytes", "", 300},
                                           CutCase{"ShorterThanAnnounced", "1000", 300},
                                           CutCase{"CloseRightAfterTheHead", "100", 0},
                                           CutCase{"CloseRightAfterAHeadWithoutLength", "", 0}),
                         [](const ::testing::TestParamInfo<CutCase>& p) {
                           return std::string(p.param.name);
                         });

const milliseconds kTimeout{1000};
// Beyond the time-out: what a loaded machine may add before the run ends.
const milliseconds kTimeoutMargin{5000};

TEST_F(AsyncHttpSessionAnswerTest, SilenceAfterTheHeadEndsTheRunInTheTimeout) {
  m_server.SetScript([](const testserver::Request&, testserver::Connection& c) {
    if (c.SendHead(200, {"Content-Length: 100"})) c.WaitForRelease();
  });
  m_session.SetTimeout(static_cast<DWORD>(kTimeout.count()));
  BackgroundRun run(m_session, [this] { Send("/silent"); });
  ASSERT_TRUE(m_handler.WaitForEnd(kTimeout + kTimeoutMargin));
  run.Join();
  EXPECT_EQ((Calls{"begin", "status 200", "failure silence time-out", "end"}), m_handler.Folded());
}

TEST_F(AsyncHttpSessionAnswerTest, ABodyThatKeepsFlowingOutlastsTheTimeout) {
  const size_t kPieces = 12;  // one every quarter time-out: three time-outs in all
  const size_t kPiece = 20;
  m_server.SetScript([&](const testserver::Request&, testserver::Connection& c) {
    if (!c.SendHead(200, {"Content-Length: " + std::to_string(kPieces * kPiece)})) return;
    for (size_t i = 0; i < kPieces; ++i) {
      if (!c.Pause(kTimeout / 4) || !c.Send(Pattern(kPiece, i * kPiece))) return;
    }
  });
  m_session.SetTimeout(static_cast<DWORD>(kTimeout.count()));
  Send("/flowing");
  ASSERT_TRUE(m_server.WaitForAnswered(1, kDeadline));
  EXPECT_EQ((Calls{"begin", "status 200", "data", "end"}), m_handler.Folded());
  EXPECT_EQ(Pattern(kPieces * kPiece), m_handler.Body());
}

}  // namespace
}  // namespace transporttest
