// The module's end, many times in one process, through the exports: after a
// command that has ended, and with runs still in flight. Each Fini must come
// back as soon as nothing is left to close; a deadline catches one that
// waits out its bound instead.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "CutServer.h"
#include "ZAZadIve.h"
#include "svc/SvcTestUtil.h"
#include "tools/frames/Frames.h"

namespace attacktest {
namespace {

using Clock = std::chrono::steady_clock;

// Far above what a Fini with nothing to wait for costs on a loaded machine,
// far below the bound it waits out when a closing goes astray.
constexpr auto kFiniDeadline = std::chrono::milliseconds(1500);

std::string WholeAnswer() {
  const std::string frame = qkframes::OkFrame("echo", qkframes::Encoding::kText,
                                              qkframes::HeaderLines().SeqNo(1).TotalNo(1));
  return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
         std::to_string(frame.size()) + "\r\nConnection: close\r\n\r\n" + frame;
}

class FiniBoundTest : public ::testing::Test {
 protected:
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

  CutServer m_server;
};

TEST_F(FiniBoundTest, FiniAfterAnEndedCommandReturnsAtOnceEveryTime) {
  m_server.SetAnswer([](int) { return CutAnswer{WholeAnswer(), false}; });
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
