// A session stopped in the middle of a read and destroyed: the bytes that
// arrive afterwards are written nowhere, and nothing reaches its handler.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SessionFixture.h"

namespace transporttest {
namespace {

using Calls = RecordingHandler::Calls;

// Blocks allocated right after a destruction, so that they likely take the
// memory just freed, filled with a pattern that a late write would break.
class Canaries {
 public:
  Canaries() {
    const size_t sizes[] = {sizeof(CAsyncHttpSession), 256, 512, 4096, 16384, 16384 + 128, 32768};
    for (size_t n : sizes) {
      for (int i = 0; i < (n == sizeof(CAsyncHttpSession) ? 32 : 8); ++i) {
        m_blocks.emplace_back(new unsigned char[n], n);
        std::memset(m_blocks.back().first.get(), kFill, n);
      }
    }
  }
  // "" when every block is as filled, else where the first change is.
  std::string Damage() const {
    for (const auto& block : m_blocks) {
      for (size_t i = 0; i < block.second; ++i) {
        if (block.first[i] == kFill) continue;
        char found[128];
        std::snprintf(found, sizeof found,
                      "block of %u bytes changed at %u:", static_cast<unsigned>(block.second),
                      static_cast<unsigned>(i));
        std::string text = found;
        for (size_t j = i; j < block.second && j < i + 8; ++j) {
          std::snprintf(found, sizeof found, " %02x", block.first[j]);
          text += found;
        }
        return text;
      }
    }
    return std::string();
  }

 private:
  static const unsigned char kFill = 0xA5;
  std::vector<std::pair<std::unique_ptr<unsigned char[]>, size_t>> m_blocks;
};

// One session stopped in a pending read and destroyed before the rest of
// its answer comes.
void StopInAReadThenLetTheAnswerCome() {
  const size_t kFirst = 300;  // more than one read, so that a read is pending
  const size_t kLength = 20000;
  // Declared before the server, whose script uses them until it ends.
  std::atomic<bool> bPeerClosed{false};
  RecordingHandler handler;
  testserver::ScriptedServer server;
  server.SetScript([&](const testserver::Request&, testserver::Connection& c) {
    if (!c.SendHead(200, {"Content-Length: " + std::to_string(kLength)}) ||
        !c.Send(Pattern(kFirst)) || !c.WaitForRelease())
      return;
    c.Send(Pattern(kLength - kFirst, kFirst));  // fails once the peer is gone
    bPeerClosed = c.WaitForPeerClose(kDeadline);
  });

  auto* pSession = new CAsyncHttpSession;
  ASSERT_TRUE(pSession->Open(&handler));
  std::thread run([&] { SendRun(*pSession, server.Url("/stall"), "x=1"); });
  const bool bSeen = handler.WaitForBytes(CAsyncHttpSession::READ_PIECE);
  pSession->Cancel();
  pSession->Close();
  run.join();
  delete pSession;
  const Canaries canaries;
  const size_t nCalls = handler.CallCount();

  server.Release();
  ASSERT_TRUE(server.WaitForAnswered(1, kDeadline));
  EXPECT_TRUE(bSeen);
  EXPECT_TRUE(bPeerClosed) << "the connection outlived its session";
  EXPECT_EQ("", canaries.Damage());
  EXPECT_EQ(nCalls, handler.CallCount());
}

TEST(AsyncHttpSessionLifetimeTest, BytesArrivingAfterAStoppedSessionIsGoneReachNothing) {
  // A late write lands in a canary only when the allocator hands back that
  // very block, so the scene is played several times.
  for (int i = 0; i < 40 && !HasFailure(); ++i) {
    SCOPED_TRACE("round " + std::to_string(i));
    StopInAReadThenLetTheAnswerCome();
  }

  // The next session is not disturbed by what the last ones left behind.
  testserver::ScriptedServer server;
  server.SetScript([](const testserver::Request&, testserver::Connection& c) {
    c.SendAnswer(200, {}, Pattern(600));
  });
  RecordingHandler handler;
  CAsyncHttpSession next;
  ASSERT_TRUE(next.Open(&handler));
  SendRun(next, server.Url("/after"), "x=1");
  next.Close();
  EXPECT_EQ((Calls{"begin", "status 200", "data", "end"}), handler.Folded());
  EXPECT_EQ(Pattern(600), handler.Body());
}

}  // namespace
}  // namespace transporttest
