// CAsyncHttpHandler against a loopback server, with a fake run target in
// place of the task: what it offers the decoder, the failures it reports
// and the end of every run.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "FakeRunTarget.h"
#include "RecordingHandler.h"
#include "RefusingPort.h"
#include "common/ScriptedServer.h"
#include "transport/AsyncHttpHandler.h"
#include "transport/RunEngine.h"

#if defined(__linux__)
#include <malloc.h>

#include <filesystem>
#include <thread>
#endif

namespace transporttest {
namespace {

using Reports = std::vector<std::string>;
using std::chrono::milliseconds;

// How long the server gives the handler to get a piece before it sends the
// next one anyway.
const milliseconds kPieceDeadline{5000};

// Body bytes the handler has been given, for a server that sends the next
// piece only once the last one has arrived.
class ByteCounter {
 public:
  void Add(size_t n) {
    {
      std::lock_guard<std::mutex> lock(m_mu);
      m_nBytes += n;
    }
    m_changed.notify_all();
  }
  bool WaitForAtLeast(size_t n, milliseconds deadline) {
    std::unique_lock<std::mutex> lock(m_mu);
    return m_changed.wait_for(lock, deadline, [&] { return m_nBytes >= n; });
  }

 private:
  std::mutex m_mu;
  std::condition_variable m_changed;
  size_t m_nBytes = 0;
};

class ObservedHandler : public CAsyncHttpHandler {
 public:
  explicit ObservedHandler(ByteCounter* pCounter) : m_pCounter(pCounter) {}
  ~ObservedHandler() override { Stop(3); }  // before this class's part goes

  void OnData(const BYTE* pData, DWORD nCount) override {
    CAsyncHttpHandler::OnData(pData, nCount);
    m_pCounter->Add(nCount);
  }

 private:
  ByteCounter* m_pCounter;
};

// The whole answer, its pieces sent one after the other, each once the
// handler has the one before.
testserver::ScriptedServer::RequestScript SendPieces(ByteCounter* pCounter,
                                                     std::vector<std::string> pieces,
                                                     std::vector<std::string> headerLines = {}) {
  return [pCounter, pieces, headerLines](const testserver::Request&, testserver::Connection& c) {
    size_t nTotal = 0;
    for (const std::string& p : pieces) nTotal += p.size();
    std::vector<std::string> lines = headerLines;
    lines.push_back("Content-Length: " + std::to_string(nTotal));
    if (!c.SendHead(200, lines)) return;
    size_t nSent = 0;
    for (const std::string& p : pieces) {
      if (!c.Send(p)) return;
      nSent += p.size();
      pCounter->WaitForAtLeast(nSent, kPieceDeadline);
    }
  };
}

class AsyncHttpHandlerTest : public ::testing::Test {
 protected:
  void StartRun(const std::string& url) {
    ASSERT_TRUE(m_handler.Init(&m_target));
    m_handler.SetRequestHeader("QK-COOKIE", "c");
    const std::string body = "x=1";
    m_handler.SetRequest(CString(url.c_str()), reinterpret_cast<const BYTE*>(body.data()),
                         static_cast<DWORD>(body.size()));
    ASSERT_TRUE(m_handler.Start());
  }
  // Waits for the end of n runs and stops the handler, so that the reports
  // are final.
  Reports ReportsAfterRuns(size_t n) {
    EXPECT_TRUE(m_target.WaitForClears(n, kDeadline));
    m_handler.Stop(3);
    return m_target.Reports();
  }

  // In this order: the server's scripts use the counter, the handler the
  // target, and the handler goes first.
  FakeRunTarget m_target;
  ByteCounter m_counter;
  testserver::ScriptedServer m_server;
  ObservedHandler m_handler{&m_counter};
};

TEST_F(AsyncHttpHandlerTest, AFrameInTwoPiecesIsDecodedOnceWhole) {
  const std::string frame = TextFrame("X-CODE:200\r\nX-SEQ:1\r\n");
  m_server.SetScript(SendPieces(&m_counter, {frame.substr(0, 7), frame.substr(7)}));
  m_target.SetAnswerEnded(true);
  StartRun(m_server.Url("/cmd"));
  EXPECT_EQ((Reports{"clear"}), ReportsAfterRuns(1));

  int nWhole = 0;
  for (const FakeRunTarget::Offer& o : m_target.Offers()) {
    // Before the frame is whole it may be offered, but nothing is consumed.
    if (o.block.size() < frame.size()) {
      EXPECT_EQ(0, o.nConsumed);
      EXPECT_EQ(frame.substr(0, o.block.size()), o.block);
      continue;
    }
    ++nWhole;
    EXPECT_EQ(frame, o.block);
    EXPECT_EQ(static_cast<int>(frame.size()), o.nConsumed);
  }
  EXPECT_EQ(1, nWhole);
}

TEST_F(AsyncHttpHandlerTest, ALongTextFrameIsOfferedOnceWholeWhateverItsPayloadHolds) {
  // 0x02 bytes inside a text payload start no frame: they must not have the
  // open frame offered again with every piece that holds one.
  std::string payload = "X-CODE:200\r\n";
  for (int i = 0; i < 200; ++i) payload += std::string(99, 'a') + '\x02';
  const std::string frame = TextFrame(payload);
  m_server.SetScript(SendPieces(
      &m_counter, {frame.substr(0, 5000), frame.substr(5000, 9000), frame.substr(14000)}));
  m_target.SetAnswerEnded(true);
  StartRun(m_server.Url("/cmd"));
  EXPECT_EQ((Reports{"clear"}), ReportsAfterRuns(1));

  int nOpen = 0;
  int nWhole = 0;
  for (const FakeRunTarget::Offer& o : m_target.Offers()) {
    if (o.block.size() < frame.size()) {
      ++nOpen;
      EXPECT_EQ(0, o.nConsumed);
    } else {
      ++nWhole;
      EXPECT_EQ(frame, o.block);
    }
  }
  // The first piece, which tells that a text frame is open, is offered.
  EXPECT_LE(nOpen, 1);
  EXPECT_EQ(1, nWhole);
}

TEST_F(AsyncHttpHandlerTest, ThreeFramesInOnePieceAreConsumedAtOnce) {
  const std::string frames = TextFrame("X-CODE:200\r\nX-SEQ:1\r\n") +
                             TextFrame("X-CODE:200\r\nX-SEQ:2\r\n") +
                             TextFrame("X-CODE:200\r\nX-SEQ:3\r\n");
  m_server.SetScript(SendPieces(&m_counter, {frames}));
  m_target.SetAnswerEnded(true);
  StartRun(m_server.Url("/cmd"));
  EXPECT_EQ((Reports{"clear"}), ReportsAfterRuns(1));

  const std::vector<FakeRunTarget::Offer> offers = m_target.Offers();
  ASSERT_EQ(1u, offers.size());
  EXPECT_EQ(frames, offers[0].block);
  EXPECT_EQ(3, offers[0].nFrames);
}

// The frames of one read are decoded together at its end, not each as soon
// as one of its 255-byte pieces completes it: their parts then go to the
// host together. A read may still come in a few pieces of WinInet's.
TEST_F(AsyncHttpHandlerTest, TheFramesOfAReadAreOfferedTogether) {
  const int kFrames = 40;
  std::string frames;
  for (int n = 1; n <= kFrames; ++n) {
    frames +=
        TextFrame("X-CODE:200\r\nX-SEQ:" + std::to_string(n) + "\r\n" + std::string(280, 'a'));
  }
  // The answer never ends in the target's eyes: every read is offered.
  m_server.SetScript(SendPieces(&m_counter, {frames}));
  StartRun(m_server.Url("/cmd"));
  const Reports reports = ReportsAfterRuns(1);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ("clear", reports.back());

  int nConsumed = 0;
  int nFrames = 0;
  int nOffers = 0;
  for (const FakeRunTarget::Offer& o : m_target.Offers()) {
    nConsumed += o.nConsumed;
    nFrames += o.nFrames;
    ++nOffers;
  }
  EXPECT_EQ(static_cast<int>(frames.size()), nConsumed);
  EXPECT_EQ(kFrames, nFrames);
  EXPECT_LE(nOffers, kFrames / 4);
}

TEST_F(AsyncHttpHandlerTest, RejectedBytesReportOneParseErrorPerRunAndEndItsDecoding) {
  m_server.SetScript(SendPieces(&m_counter, {TextFrame("A"), TextFrame("B"), TextFrame("C")}));
  m_target.RejectEverything();
  StartRun(m_server.Url("/cmd"));
  ASSERT_TRUE(m_target.WaitForClears(1, kDeadline));
  ASSERT_TRUE(m_handler.Start());
  EXPECT_EQ((Reports{"500 Parse Data Error!", "clear", "500 Parse Data Error!", "clear"}),
            ReportsAfterRuns(2));
  // After its failure a run offers nothing more: one rejected block a run,
  // and no byte offered twice.
  const std::vector<FakeRunTarget::Offer> offers = m_target.Offers();
  ASSERT_EQ(2u, offers.size());
  for (const FakeRunTarget::Offer& o : offers) {
    EXPECT_LE(TextFrame("A").size(), o.block.size());
    EXPECT_GE(3 * TextFrame("A").size(), o.block.size());
  }
}

struct StatusCase {
  const char* name;
  std::vector<std::string> headerLines;
  const char* report;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class HttpStatusTest : public AsyncHttpHandlerTest,
                       public ::testing::WithParamInterface<StatusCase> {};

TEST_P(HttpStatusTest, AStatusOtherThan200Reports500WithTheServersText) {
  const StatusCase& param = GetParam();
  m_server.SetScript([&param](const testserver::Request&, testserver::Connection& c) {
    c.SendAnswer(404, param.headerLines, TextFrame("X-CODE:200\r\n"));
  });
  StartRun(m_server.Url("/cmd"));
  EXPECT_EQ((Reports{param.report, "clear"}), ReportsAfterRuns(1));
  EXPECT_TRUE(m_target.Offers().empty()) << "the body of a failed answer was decoded";
}

INSTANTIATE_TEST_SUITE_P(Statuses, HttpStatusTest,
                         ::testing::Values(StatusCase{"WithQkError",
                                                      {"QK_Error: no such command"},
                                                      "500 no such command"},
                                           StatusCase{"WithoutQkError", {}, "500 Unkown Error!"}),
                         [](const ::testing::TestParamInfo<StatusCase>& p) {
                           return std::string(p.param.name);
                         });

struct EndCase {
  const char* name;
  bool bAnswerEnded;
  Reports reports;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class CleanEndTest : public AsyncHttpHandlerTest, public ::testing::WithParamInterface<EndCase> {};

// The connection ends cleanly after whole frames; only the decoder knows
// whether the answer was complete.
TEST_P(CleanEndTest, AnAnswerThatIsNotEndedWhenTheConnectionIsReportsOnce) {
  m_server.SetScript(SendPieces(&m_counter, {TextFrame("X-CODE:200\r\nX-SEQ:1\r\n")}));
  m_target.SetAnswerEnded(GetParam().bAnswerEnded);
  StartRun(m_server.Url("/cmd"));
  EXPECT_EQ(GetParam().reports, ReportsAfterRuns(1));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CleanEndTest,
    ::testing::Values(EndCase{"AnswerNotEnded", false, {"500 Parse Data Error!", "clear"}},
                      EndCase{"AnswerEnded", true, {"clear"}}),
    [](const ::testing::TestParamInfo<EndCase>& p) { return std::string(p.param.name); });

TEST_F(AsyncHttpHandlerTest, ARefusedConnectionReportsOneFailure) {
  const RefusingPort refusing;
  StartRun(refusing.Url("/cmd"));
  EXPECT_EQ((Reports{"500 Unkown Error!", "clear"}), ReportsAfterRuns(1));
}

// Stop waits 3 seconds for the worker; beyond that, what a loaded machine
// may add.
const milliseconds kStopBound{3000 + 5000};

TEST_F(AsyncHttpHandlerTest, StopDuringAStalledRunReturnsAndSilencesTheRun) {
  m_server.SetScript([](const testserver::Request&, testserver::Connection& c) {
    if (!c.SendHead(200, {}) || !c.Send(TextFrame("X-SEQ:1")) || !c.WaitForRelease()) return;
    c.Send(TextFrame("X-SEQ:2") + TextFrame("X-SEQ:3"));
  });
  StartRun(m_server.Url("/cmd"));
  ASSERT_TRUE(m_target.WaitForFrames(1, kDeadline));

  std::future<void> stop = std::async(std::launch::async, [this] { m_handler.Stop(3); });
  ASSERT_EQ(std::future_status::ready, stop.wait_for(kStopBound));
  EXPECT_FALSE(m_handler.IsRunning());
  const size_t nCalls = m_target.CallCount();

  m_server.Release();
  ASSERT_TRUE(m_server.WaitForAnswered(1, kDeadline));
  EXPECT_EQ(nCalls, m_target.CallCount());
  EXPECT_TRUE(m_target.Reports().empty());
}

TEST_F(AsyncHttpHandlerTest, StartDuringARunMakesNoSecondRun) {
  m_server.SetScript([](const testserver::Request&, testserver::Connection& c) {
    if (!c.WaitForRelease()) return;
    c.SendAnswer(200, {}, TextFrame("X-SEQ:1"));
  });
  m_target.SetAnswerEnded(true);
  StartRun(m_server.Url("/cmd"));
  ASSERT_TRUE(m_server.WaitForRequests(1, kDeadline));
  EXPECT_TRUE(m_handler.Start());
  EXPECT_TRUE(m_handler.IsRunning());

  m_server.Release();
  EXPECT_EQ((Reports{"clear"}), ReportsAfterRuns(1));
  EXPECT_EQ(1u, m_server.Requests().size());
}

// Many runs wait for their answers at once and hold no thread meanwhile:
// the executor keeps to its few threads, and their ends come on those or
// on the threads that bring their completions, never on the starter's.
TEST(AsyncHttpHandlerTurnsTest, RunsInFlightShareTheExecutorsFewThreads) {
  testserver::ScriptedServer server;
  server.SetScript([](const testserver::Request&, testserver::Connection& c) {
    if (!c.WaitForRelease()) return;
    c.SendAnswer(200, {}, TextFrame("X-SEQ:1"));
  });
  struct Run {
    FakeRunTarget target;
    CAsyncHttpHandler handler;
  };
  const size_t kRuns = 8;  // within the connections a server gets at once
  std::vector<std::unique_ptr<Run>> runs;
  for (size_t i = 0; i < kRuns; ++i) {
    runs.push_back(std::make_unique<Run>());
    Run& r = *runs.back();
    r.target.SetAnswerEnded(true);
    ASSERT_TRUE(r.handler.Init(&r.target));
    r.handler.SetRequest(CString(server.Url("/cmd").c_str()), nullptr, 0);
    ASSERT_TRUE(r.handler.Start());
  }
  ASSERT_TRUE(server.WaitForRequests(kRuns, kDeadline));
  CRunExecutor& executor = GetRunEngine().executor;
  EXPECT_LE(executor.GetThreadCount(), executor.GetThreadLimit());
  server.Release();
  std::set<DWORD> threads;
  for (auto& r : runs) {
    ASSERT_TRUE(r->target.WaitForClears(1, kDeadline));
    EXPECT_EQ((Reports{"clear"}), r->target.Reports());
    for (DWORD nThread : r->target.ClearThreads()) threads.insert(nThread);
  }
  EXPECT_LE(executor.GetThreadCount(), executor.GetThreadLimit());
  EXPECT_EQ(0u, threads.count(::GetCurrentThreadId()));
}

// One handler's run stalls at the server; others start, are answered and
// end meanwhile: a waiting run holds no thread.
TEST_F(AsyncHttpHandlerTest, AStalledRunDelaysNoOtherHandlersRun) {
  m_server.SetScript([](const testserver::Request& r, testserver::Connection& c) {
    if (r.path == "/stall" && !c.WaitForRelease()) return;
    c.SendAnswer(200, {}, TextFrame("X-SEQ:1"));
  });
  m_target.SetAnswerEnded(true);
  StartRun(m_server.Url("/stall"));
  ASSERT_TRUE(m_server.WaitForRequests(1, kDeadline));

  struct Quick {
    FakeRunTarget target;
    CAsyncHttpHandler handler;
  };
  const size_t kQuick = 6;
  std::vector<std::unique_ptr<Quick>> quick;
  for (size_t i = 0; i < kQuick; ++i) {
    quick.push_back(std::make_unique<Quick>());
    Quick& q = *quick.back();
    q.target.SetAnswerEnded(true);
    ASSERT_TRUE(q.handler.Init(&q.target));
    q.handler.SetRequest(CString(m_server.Url("/quick").c_str()), nullptr, 0);
    ASSERT_TRUE(q.handler.Start());
  }
  for (auto& q : quick) {
    ASSERT_TRUE(q->target.WaitForClears(1, kDeadline));
    EXPECT_EQ((Reports{"clear"}), q->target.Reports());
  }
  EXPECT_TRUE(m_handler.IsRunning()) << "the stalled run ended first";
  EXPECT_TRUE(m_target.Reports().empty());

  m_server.Release();
  EXPECT_EQ((Reports{"clear"}), ReportsAfterRuns(1));
}

// Past the bound a run waits at the gate unsent: a Stop takes it out and it
// reports nothing, and the run behind it gets in once the first has ended.
TEST(AsyncHttpHandlerGateTest, PastTheBoundARunWaitsUnsentAndAStopTakesItOut) {
  struct RestoreBound {
    ~RestoreBound() { GetRunEngine().gate.SetMaxRuns(CRunGate::DEFAULT_MAX_RUNS); }
  } restore;
  GetRunEngine().gate.SetMaxRuns(1);
  testserver::ScriptedServer server;
  server.SetScript([](const testserver::Request& r, testserver::Connection& c) {
    if (r.path == "/first" && !c.WaitForRelease()) return;
    c.SendAnswer(200, {}, TextFrame("X-SEQ:1"));
  });
  struct Run {
    FakeRunTarget target;
    CAsyncHttpHandler handler;
    void Start(const std::string& url) {
      target.SetAnswerEnded(true);
      ASSERT_TRUE(handler.Init(&target));
      handler.SetRequest(CString(url.c_str()), nullptr, 0);
      ASSERT_TRUE(handler.Start());
    }
  };
  Run first;
  Run stopped;
  Run next;
  first.Start(server.Url("/first"));
  ASSERT_TRUE(server.WaitForRequests(1, kDeadline));
  stopped.Start(server.Url("/stopped"));
  next.Start(server.Url("/next"));
  EXPECT_EQ(2, GetRunEngine().gate.GetWaitingCount());
  EXPECT_TRUE(stopped.handler.IsRunning());
  stopped.handler.Stop(3);
  EXPECT_FALSE(stopped.handler.IsRunning());
  EXPECT_EQ(1, GetRunEngine().gate.GetWaitingCount());

  server.Release();
  ASSERT_TRUE(first.target.WaitForClears(1, kDeadline));
  ASSERT_TRUE(next.target.WaitForClears(1, kDeadline));
  EXPECT_EQ((Reports{"clear"}), first.target.Reports());
  EXPECT_EQ((Reports{"clear"}), next.target.Reports());
  EXPECT_TRUE(stopped.target.Reports().empty());
  std::vector<std::string> paths;
  for (const testserver::Request& r : server.Requests()) paths.push_back(r.path);
  EXPECT_EQ((std::vector<std::string>{"/first", "/next"}), paths);
}

#if defined(__linux__)
// The threads of this process now.
size_t ThreadCount() {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++n;
  }
  return n;
}

size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Threads that have returned leave the list of the process a moment later.
bool ThreadCountFallsTo(size_t n) {
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (ThreadCount() > n) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// A handler between runs holds no thread and next to no memory: the run's
// buffers go when the run ends, it waits for the network on no thread, and
// both come back for the next one.
TEST(AsyncHttpHandlerIdleTest, IdleHandlersHoldNoThreadAndLittleMemory) {
  struct Idle {
    FakeRunTarget target;
    CAsyncHttpHandler handler;
    void Run(const std::string& url, size_t nRuns = 1) {
      target.SetAnswerEnded(true);
      ASSERT_TRUE(handler.Init(&target));
      const std::string body = "x=1";
      handler.SetRequest(CString(url.c_str()), reinterpret_cast<const BYTE*>(body.data()),
                         static_cast<DWORD>(body.size()));
      ASSERT_TRUE(handler.Start());
      ASSERT_TRUE(target.WaitForClears(nRuns, kDeadline));
    }
  };
  testserver::ScriptedServer server;
  server.SetScript([](const testserver::Request&, testserver::Connection& c) {
    c.SendAnswer(200, {}, TextFrame("X-CODE:200\r\nX-SEQ:1\r\n"));
  });
  // What every handler shares (the internet layer's own thread) is there
  // before the counts are taken; the engine's threads are not.
  Idle first;
  first.Run(server.Url("/cmd"));
  ASSERT_TRUE(server.WaitForAnswered(1, kDeadline));
  GetRunEngine().Shutdown();
  const size_t nThreads = ThreadCount();
  const size_t nHeap = HeapInUse();

  const size_t kHandlers = 40;
  std::vector<std::unique_ptr<Idle>> idle;
  for (size_t i = 0; i < kHandlers; ++i) {
    idle.push_back(std::make_unique<Idle>());
    idle.back()->Run(server.Url("/cmd"));
  }
  ASSERT_TRUE(server.WaitForAnswered(kHandlers + 1, kDeadline));
  // The engine's threads end with it, as at the module's end.
  GetRunEngine().Shutdown();
  EXPECT_TRUE(ThreadCountFallsTo(nThreads))
      << ThreadCount() << " threads, " << nThreads << " before";
  const size_t nHeapNow = HeapInUse();
  const size_t nPerHandler = nHeapNow > nHeap ? (nHeapNow - nHeap) / kHandlers : 0;
  EXPECT_LT(nPerHandler, 16u * 1024) << nPerHandler;
  for (const auto& p : idle) EXPECT_EQ((Reports{"clear"}), p->target.Reports());

  // The next run has its buffers again: its frame reaches the decoder.
  idle.front()->Run(server.Url("/cmd"), 2);
  EXPECT_EQ((Reports{"clear", "clear"}), idle.front()->target.Reports());
  ASSERT_TRUE(idle.front()->target.WaitForFrames(2, kDeadline));
}
#endif

}  // namespace
}  // namespace transporttest
