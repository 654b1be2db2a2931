// A three-part answer cut after every byte of its body, and reset in the
// middle of each frame, through a real task and its HTTP handler: the parts
// before the cut arrive intact, then exactly one 500, and "complete" only
// when every part came.
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "common/ScriptedServer.h"
#include "task/TaskTestUtil.h"
#include "tools/frames/Frames.h"

namespace attacktest {
namespace {

using qkframes::Encoding;
using tasktest::Event;

enum class Body { kCloseDelimited, kContentLength, kChunked };

constexpr int kParts = 3;

const char* BodyName(Body body) {
  switch (body) {
    case Body::kCloseDelimited:
      return "close-delimited";
    case Body::kContentLength:
      return "Content-Length";
    case Body::kChunked:
      return "chunked";
  }
  return "?";
}

std::string PartData(int n) { return "part " + std::to_string(n) + " of the answer, whole"; }

// The answer as it goes on the wire, with the offset in the body where the
// content of each frame is wholly sent.
struct WireAnswer {
  std::string head;
  std::string body;
  std::vector<size_t> frameEnds;  // in body, one per part, ascending
};

WireAnswer BuildAnswer(Encoding encoding, Body style) {
  std::vector<std::string> frames;
  for (int n = 1; n <= kParts; ++n) {
    frames.push_back(
        qkframes::OkFrame(PartData(n), encoding, qkframes::HeaderLines().SeqNo(n).TotalNo(kParts)));
  }
  WireAnswer wire;
  wire.head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
  for (const std::string& frame : frames) {
    if (style == Body::kChunked) {
      char size[16];
      std::snprintf(size, sizeof size, "%zx\r\n", frame.size());
      wire.body += size;
    }
    wire.body += frame;
    wire.frameEnds.push_back(wire.body.size());
    if (style == Body::kChunked) wire.body += "\r\n";
  }
  if (style == Body::kChunked) {
    wire.body += "0\r\n\r\n";
    wire.head += "Transfer-Encoding: chunked\r\n";
  } else if (style == Body::kContentLength) {
    wire.head += "Content-Length: " + std::to_string(wire.body.size()) + "\r\n";
  }
  wire.head += "Connection: close\r\n\r\n";
  return wire;
}

// The parts wholly sent in the first nSent bytes of the body.
int PartsWithin(const WireAnswer& wire, size_t nSent) {
  int n = 0;
  while (n < kParts && wire.frameEnds[static_cast<size_t>(n)] <= nSent) ++n;
  return n;
}

// The cuts tried: every byte natively; under Wine, where a run costs far
// more, every 7th byte and each side of every frame's end.
std::vector<size_t> CutPoints(const WireAnswer& wire) {
  std::vector<size_t> cuts;
  for (size_t n = 0; n < wire.body.size(); ++n) {
#if defined(_WIN32)
    bool bNearEnd = false;
    for (size_t end : wire.frameEnds) bNearEnd = bNearEnd || (n + 1 >= end && n <= end + 1);
    if (n % 7 != 0 && !bNearEnd) continue;
#endif
    cuts.push_back(n);
  }
  return cuts;
}

class FaultMatrixTest : public tasktest::TaskTest,
                        public ::testing::WithParamInterface<std::tuple<Encoding, Body>> {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    ASSERT_TRUE(m_svc.Connect(CString(m_server.Address().c_str()), "very-secret-cookie"));
    m_wire = BuildAnswer(std::get<0>(GetParam()), std::get<1>(GetParam()));
  }

  // One run against an answer that ends after nSent body bytes; the events
  // of that run's task, and its parts checked against what was sent.
  std::vector<Event> RunCut(size_t nSent, bool bReset, int nPartsSent) {
    m_server.SetScript([&](const testserver::Request&, testserver::Connection& c) {
      c.Send(m_wire.head + m_wire.body.substr(0, nSent));
      if (bReset) c.ResetOnEnd();
    });
    DORevEdo::CCmdTask* pTask = NewTask();
    pTask->SetBody("body", 4);
    pTask->SetRunMode(DORevEdo::CMD_RUN_ONCE);
    m_sink.Clear();
    EXPECT_TRUE(pTask->Start());
    const size_t nExpected = static_cast<size_t>(nPartsSent) + (nPartsSent < kParts ? 1 : 0);
    EXPECT_TRUE(m_sink.WaitForCount(nExpected));
    std::vector<Event> events = Settled();
    for (int n = 1; n <= nPartsSent; ++n) {
      BYTE* pData = nullptr;
      UINT nData = 0;
      if (!pTask->GetData(n, &pData, &nData, TRUE)) {
        ADD_FAILURE() << "part " << n << " is not held";
        continue;
      }
      EXPECT_EQ(PartData(n), std::string(reinterpret_cast<char*>(pData), nData)) << "part " << n;
      delete[] pData;
    }
    BYTE* pBeyond = nullptr;
    UINT nBeyond = 0;
    EXPECT_FALSE(pTask->GetData(nPartsSent + 1, &pBeyond, &nBeyond, TRUE)) << "a part not sent";
    delete[] pBeyond;
    const long nTaskId = pTask->GetTaskId();
    pTask->Release();
    for (const Event& e : events) EXPECT_EQ(nTaskId, e.nTaskId);
    ++m_nRuns;
    return events;
  }

  // Parts 1..nParts in order, "complete" only with the last of all.
  static void ExpectParts(const std::vector<Event>& events, int nParts) {
    for (int n = 1; n <= nParts && n <= static_cast<int>(events.size()); ++n) {
      const Event& e = events[static_cast<size_t>(n - 1)];
      EXPECT_FALSE(e.bStatus) << "event " << n;
      EXPECT_EQ((std::vector<long>{n, kParts, n == kParts ? 1 : 0}),
                (std::vector<long>{e.nA, e.nB, e.nC}))
          << "event " << n;
    }
  }

  testserver::ScriptedServer m_server;
  WireAnswer m_wire;
  int m_nRuns = 0;
};

TEST_P(FaultMatrixTest, CutAfterEveryByteGivesThePartsBeforeItThenOneError) {
  for (size_t nSent : CutPoints(m_wire)) {
    SCOPED_TRACE("cut after " + std::to_string(nSent) + " of " +
                 std::to_string(m_wire.body.size()) + " body bytes");
    const int nParts = PartsWithin(m_wire, nSent);
    const std::vector<Event> events = RunCut(nSent, false, nParts);
    ExpectParts(events, nParts);
    if (nParts == kParts) {
      // Only the chunked framing after the last frame was lost.
      EXPECT_EQ(static_cast<size_t>(kParts), events.size());
      continue;
    }
    ASSERT_EQ(static_cast<size_t>(nParts) + 1, events.size());
    EXPECT_TRUE(events.back().bStatus);
    EXPECT_EQ(500, events.back().nA);
    EXPECT_EQ("Parse Data Error!", events.back().strText);
    if (HasFailure()) return;  // one cut's story is enough to read
  }
  std::printf("[ cuts     ] %s %s: %d runs\n",
              std::get<0>(GetParam()) == Encoding::kText ? "text" : "gzip",
              BodyName(std::get<1>(GetParam())), m_nRuns);
}

TEST_P(FaultMatrixTest, ResetInsideEachFrameGivesThePartsBeforeItThenOneError) {
  size_t nFrameStart = 0;
  for (int nCut = 0; nCut < kParts; ++nCut) {
    const size_t nFrameEnd = m_wire.frameEnds[static_cast<size_t>(nCut)];
    const size_t nSent = (nFrameStart + nFrameEnd) / 2;
    SCOPED_TRACE("reset after " + std::to_string(nSent) + " body bytes, inside part " +
                 std::to_string(nCut + 1));
    const std::vector<Event> events = RunCut(nSent, true, nCut);
    ExpectParts(events, nCut);
    ASSERT_EQ(static_cast<size_t>(nCut) + 1, events.size());
    EXPECT_TRUE(events.back().bStatus);
    EXPECT_EQ(500, events.back().nA);
    nFrameStart = nFrameEnd;
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, FaultMatrixTest,
                         ::testing::Combine(::testing::Values(Encoding::kText, Encoding::kGzip),
                                            ::testing::Values(Body::kCloseDelimited,
                                                              Body::kContentLength,
                                                              Body::kChunked)),
                         [](const ::testing::TestParamInfo<std::tuple<Encoding, Body>>& param) {
                           std::string name =
                               std::get<0>(param.param) == Encoding::kText ? "Text" : "Gzip";
                           switch (std::get<1>(param.param)) {
                             case Body::kCloseDelimited:
                               return name + "CloseDelimited";
                             case Body::kContentLength:
                               return name + "ContentLength";
                             case Body::kChunked:
                               return name + "Chunked";
                           }
                           return name;
                         });

}  // namespace
}  // namespace attacktest
