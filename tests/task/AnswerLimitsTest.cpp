// The most one answer may bring: inflated bytes and parts. Past either the
// answer ends with one "Parse Data Error!" and nothing more of it is kept.
#include <string>
#include <vector>

#include "TaskTestUtil.h"
#include "tools/frames/Frames.h"

namespace tasktest {
namespace {

using qkframes::Encoding;
using qkframes::HeaderLines;
using qkframes::OkFrame;

// Lowered limits for one test, the defaults back afterwards.
class AnswerLimitsTest : public TaskTest {
 protected:
  // The limits are set through static functions of the task class, so they outlast the fixture.
  // Without this reset, the lowered values would still apply to tests that run later in the same
  // process.
  void TearDown() override {
    DORevEdo::CCmdTask::SetAnswerLimits(DORevEdo::CCmdTask::kDefaultMaxAnswerBytes,
                                        DORevEdo::CCmdTask::kDefaultMaxAnswerParts);
    TaskTest::TearDown();
  }
  // The reports of the task, as "r<seq>/<total>/<complete>" or "s<code> <text>".
  std::vector<std::string> Reports(DORevEdo::CCmdTask* pTask) {
    std::vector<std::string> out;
    for (const Event& e : Settled()) {
      // The table test creates a new task per case and does not clear the sink in between, so this
      // filter keeps reports of earlier tasks out of the comparison.
      if (e.nTaskId != pTask->GetTaskId()) continue;
      out.push_back(e.bStatus ? "s" + std::to_string(e.nA) + " " + e.strText
                              : "r" + std::to_string(e.nA) + "/" + std::to_string(e.nB) + "/" +
                                    std::to_string(e.nC));
    }
    return out;
  }
  static std::string Part(long nSeqNo, long nTotalNo, const std::string& data,
                          Encoding encoding = Encoding::kText) {
    HeaderLines lines;
    lines.SeqNo(nSeqNo);
    // A count of 0 leaves the TotalNo line out of the frame, which is how the tests build an
    // answer of unknown length; its reports then read "r1/0/0".
    if (nTotalNo > 0) lines.TotalNo(nTotalNo);
    return OkFrame(data, encoding, lines);
  }
  static bool Holds(DORevEdo::CCmdTask* pTask, long nSeqNo) {
    BYTE* p = nullptr;
    UINT n = 0;
    // TRUE ignores expiry, so the result depends only on whether the part is held. On success the
    // caller owns the copy; on failure p stays null, which delete[] accepts.
    const BOOL bHeld = pTask->GetData(nSeqNo, &p, &n, TRUE);
    delete[] p;
    return bHeld != FALSE;
  }
};

TEST_F(AnswerLimitsTest, AnswerPastALimitEndsWithOneParseError) {
  const std::string k6(6, 'a');
  const std::string kErr = "s500 Parse Data Error!";
  const struct {
    const char* pszName;
    size_t nMaxBytes;
    long nMaxParts;
    std::vector<std::string> frames;
    std::vector<std::string> reports;
    std::vector<long> held;  // parts held afterwards
  } cases[] = {
      {"bytes: the second text part overflows",
       10,
       100,
       {Part(1, 3, k6), Part(2, 3, k6), Part(3, 3, "b")},
       {"r1/3/0", kErr},
       {1}},
      {"bytes: a gzip part inflates past the room left",
       1000,
       100,
       {Part(1, 2, std::string(600, 'x'), Encoding::kGzip),
        Part(2, 2, std::string(600, 'y'), Encoding::kGzip)},
       {"r1/2/0", kErr},
       {1}},
      {"bytes: exactly at the limit is whole",
       12,
       100,
       {Part(1, 2, k6), Part(2, 2, k6)},
       {"r1/2/0", "r2/2/1"},
       {1, 2}},
      {"bytes: a part sent again gives its old bytes back",
       12,
       100,
       {Part(1, 2, k6), Part(1, 2, k6), Part(2, 2, k6)},
       {"r1/2/0", "r1/2/0", "r2/2/1"},
       {1, 2}},
      {"parts: more parts than the limit, count unknown",
       1000,
       2,
       {Part(1, 0, "p"), Part(2, 0, "p"), Part(3, 0, "p"), Part(4, 0, "p")},
       {"r1/0/0", "r2/0/0", kErr},
       {1, 2}},
      {"parts: a count above the limit ends the answer at once",
       1000,
       2,
       {Part(1, 3, "p"), Part(2, 3, "p")},
       {kErr},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    DORevEdo::CCmdTask::SetAnswerLimits(c.nMaxBytes, c.nMaxParts);
    DORevEdo::CCmdTask* pTask = NewTask();
    Feeder feeder(pTask);
    // The decoder fails the answer once, with the last report; the handler
    // reports that failure.
    int nFailures = 0;
    for (const std::string& frame : c.frames) nFailures += feeder.Feed(frame) ? 0 : 1;
    EXPECT_EQ(c.reports, Reports(pTask));
    EXPECT_EQ(c.reports.back() == kErr ? 1 : 0, nFailures);
    std::vector<long> held;
    for (long n = 1; n <= 4; ++n) {
      if (Holds(pTask, n)) held.push_back(n);
    }
    EXPECT_EQ(c.held, held);
  }
}

// The limit counts one answer: the next run starts from nothing again.
TEST_F(AnswerLimitsTest, EachRunHasTheWholeRoom) {
  // Three runs of 8 bytes bring 24 in total, well past 10, yet each run alone fits.
  DORevEdo::CCmdTask::SetAnswerLimits(10, 100);
  DORevEdo::CCmdTask* pTask = NewTask();
  Feeder feeder(pTask);
  for (int nRun = 1; nRun <= 3; ++nRun) {
    pTask->BeginRun();
    feeder.Feed(Part(1, 1, std::string(8, 'a')));
  }
  EXPECT_EQ((std::vector<std::string>{"r1/1/1", "r1/1/1", "r1/1/1"}), Reports(pTask));
}

}  // namespace
}  // namespace tasktest
