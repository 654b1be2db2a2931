// The module's end, many times in one process, through the exports: after a
// command that has ended, and with runs still in flight. Each Fini must come
// back as soon as nothing is left to close; a deadline catches one that
// waits out its bound instead.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ZAZadIve.h"
#include "common/ScriptedServer.h"
#include "svc/SvcTestUtil.h"
#include "tools/frames/Frames.h"

namespace attacktest {
namespace {

using Clock = std::chrono::steady_clock;

// Far above what a Fini with nothing to wait for costs on a loaded machine,
// far below the bound it waits out when a closing goes astray.
constexpr auto kFiniDeadline = std::chrono::milliseconds(1500);
// For a cancelled run's connection to go: far below the run's time-out
// (120 s), which is all that ended it before.
constexpr auto kCloseDeadline = std::chrono::seconds(3);
constexpr auto kWaitDeadline = std::chrono::seconds(30);
// The connections a server gets at once (the library asks for 10).
constexpr int kConnsPerServer = 10;
#if defined(_WIN32)
constexpr int kStalledRuns = 12;
#else
constexpr int kStalledRuns = 40;
#endif

std::string WholeAnswer() {
  const std::string frame = qkframes::OkFrame("echo", qkframes::Encoding::kText,
                                              qkframes::HeaderLines().SeqNo(1).TotalNo(1));
  return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
         std::to_string(frame.size()) + "\r\nConnection: close\r\n\r\n" + frame;
}

class FiniBoundTest : public ::testing::Test {
 protected:
  // The silent server takes every connection and never answers.
  FiniBoundTest() {
    m_silent.SetConnectionScript([](testserver::Connection& c) { c.Silence(); });
  }

  // One life of the module: Init, Connect, one command to its answer, Fini.
  // Returns how long Fini took.
  Clock::duration OneLife(const svctest::ScratchDir& dir) {
    svctest::MessageWindow window;
    EXPECT_EQ(1, DORevEdo::zaZadIveInit(window.Get(), dir.Str(), "attack", ""));
    EXPECT_EQ(1, DORevEdo::zaZadIveConnect(CString(m_server.Address().c_str()), "cookie"));
    DORevEdo::IQKCmdService* pService = DORevEdo::zaZadIveGetService();
    svctest::RecordingSink sink;
    pService->AddEventSink(&sink);
    DORevEdo::ICmdTask* pTask = pService->CreateTask();
    pTask->SetModule("demo");
    pTask->SetCommand("echo");
    pTask->SetBody("body", 4);
    EXPECT_TRUE(pTask->Start());
    while (sink.Count() == 0) {
      MSG msg;
      if (GetMessageA(&msg, window.Get(), 0, 0) <= 0) break;
      unsigned char* pRecord = nullptr;
      CString strText;
      DORevEdo::qkCmdGetNotify(static_cast<int>(msg.lParam), &pRecord, strText, nullptr,
                               static_cast<DORevEdo::CMDNotifyType>(msg.wParam));
      DORevEdo::zaZadIveFireUIEvent(static_cast<DORevEdo::CMDNotifyType>(msg.wParam), pRecord,
                                    strText);
    }
    pTask->Release();
    pService->RemoveEventSink(&sink);
    const Clock::time_point start = Clock::now();
    DORevEdo::zaZadIveFini();
    return Clock::now() - start;
  }

  // Init and Connect to the silent server, then kStalledRuns commands that
  // it never answers, until it holds as many connections as it gets.
  std::vector<DORevEdo::ICmdTask*> StartStalled(const svctest::ScratchDir& dir) {
    EXPECT_EQ(1, DORevEdo::zaZadIveInit(NULL, dir.Str(), "attack", ""));
    EXPECT_EQ(1, DORevEdo::zaZadIveConnect(CString(m_silent.Address().c_str()), "cookie"));
    DORevEdo::IQKCmdService* pService = DORevEdo::zaZadIveGetService();
    std::vector<DORevEdo::ICmdTask*> tasks;
    for (int i = 0; i < kStalledRuns; ++i) {
      DORevEdo::ICmdTask* pTask = pService->CreateTask();
      pTask->SetModule("demo");
      pTask->SetCommand("stall");
      pTask->SetBody("body", 4);
      EXPECT_TRUE(pTask->Start());
      tasks.push_back(pTask);
    }
    EXPECT_TRUE(m_silent.WaitAccepted(kConnsPerServer, kWaitDeadline));
    return tasks;
  }

  testserver::ScriptedServer m_server;
  testserver::ScriptedServer m_silent;
};

TEST_F(FiniBoundTest, FiniAfterAnEndedCommandReturnsAtOnceEveryTime) {
  m_server.SetScript(
      [](const testserver::Request&, testserver::Connection& c) { c.Send(WholeAnswer()); });
#if defined(_WIN32)
  const int nLives = 20;
#else
  const int nLives = 100;
#endif
  Clock::duration longest{};
  for (int i = 0; i < nLives; ++i) {
    svctest::ScratchDir dir;
    const Clock::duration took = OneLife(dir);
    longest = std::max(longest, took);
    EXPECT_LT(took, kFiniDeadline) << "life " << i;
  }
  std::printf("[ fini     ] %d lives, longest Fini %lld ms\n", nLives,
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()));
}

}  // namespace
}  // namespace attacktest

namespace attacktest {
namespace {

TEST_F(FiniBoundTest, FiniWithRunsInFlightReturnsSoonAndLeavesNoConnection) {
  svctest::ScratchDir dir;
  StartStalled(dir);
  const Clock::time_point start = Clock::now();
  DORevEdo::zaZadIveFini();
  EXPECT_LT(Clock::now() - start, kFiniDeadline);
#if !defined(_WIN32)
  // Wine's WinInet lets a closed request's pending read run on until its
  // receive time-out; the layer here ends it with the close.
  EXPECT_TRUE(m_silent.WaitNoneOpen(kCloseDeadline));
#endif
}

// Wine's WinInet keeps a closed request's pending read until its receive
// time-out, and its HANDLE_CLOSING with it, which Fini then waits for:
// the layer here ends both with the close.
#if !defined(_WIN32)
TEST_F(FiniBoundTest, ReleasedStalledRunsLeaveNoConnection) {
  svctest::ScratchDir dir;
  for (DORevEdo::ICmdTask* pTask : StartStalled(dir)) pTask->Release();
  // A run still waiting for a connection may get one as the first go, but
  // not keep it.
  EXPECT_TRUE(m_silent.WaitNoneOpen(kCloseDeadline));
  const Clock::time_point start = Clock::now();
  DORevEdo::zaZadIveFini();
  EXPECT_LT(Clock::now() - start, kFiniDeadline);
}

#endif

}  // namespace
}  // namespace attacktest
