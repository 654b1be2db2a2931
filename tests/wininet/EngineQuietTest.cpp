// What one exchange costs the internal thread and the callback: a status
// notification for each receive rather than for each line or piece libcurl
// hands over, none for a connection that is not made, and no wake-up of the
// internal thread for a read that waits.
#include <WinInetTesting.h>
#include <gtest/gtest.h>
#include <wininet.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "WinInetTestSupport.h"
#include "common/ScriptedServer.h"

namespace wininet_test {
namespace {

// Pieces the test lets the server send, one at a time.
class Turns {
 public:
  void Allow() {
    std::lock_guard<std::mutex> lock(mu_);
    ++allowed_;
    cv_.notify_all();
  }
  // False at the deadline.
  bool WaitFor(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, kDeadline, [&] { return allowed_ >= n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int allowed_ = 0;
};

std::string HeadWithLines(int lines, size_t bodyLength) {
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bodyLength) + "\r\n";
  for (int i = 0; i < lines; ++i) head += "X-Line-" + std::to_string(i) + ": value\r\n";
  return head + "\r\n";
}

TEST(EngineQuiet, AHeadOfManyLinesInOneReceiveIsReportedOnceBeforeTheSendCompletes) {
  const std::string head = HeadWithLines(40, 4);
  const std::string answer = head + "body";
  testserver::ScriptedServer server;
  server.SetConnectionScript([&](testserver::Connection& conn) {
    testserver::Request request;
    if (conn.ReadRequest(&request)) conn.Send(answer);  // one write: one receive
    conn.WaitForPeerClose(kDeadline);
  });
  Recorder recorder;
  Client client(&recorder);
  HINTERNET request = client.Request(server.Port(), "GET", "/many");
  ASSERT_EQ(client.Send(request).dwError, 0u);
  DWORD error = 1;
  EXPECT_EQ(client.ReadAll(request, 255, &error), "body");
  EXPECT_EQ(error, 0u);
  // A read that bytes already received satisfy returns at once; the
  // internal thread may make their notification just after.
  const auto received = [](const std::vector<Event>& events) {
    DWORD n = 0;
    for (const Event& e : events)
      if (e.status == INTERNET_STATUS_RESPONSE_RECEIVED) n += e.count;
    return n;
  };
  EXPECT_TRUE(recorder.WaitFor(request, [&](const std::vector<Event>& events) {
    return received(events) >= answer.size();
  }));

  DWORD beforeSendCompleted = 0;
  DWORD total = 0;
  int reports = 0;
  bool sendCompleted = false;
  for (const Event& e : recorder.Events(request)) {
    if (e.status == INTERNET_STATUS_REQUEST_COMPLETE) sendCompleted = true;
    if (e.status != INTERNET_STATUS_RESPONSE_RECEIVED) continue;
    ++reports;
    total += e.count;
    if (!sendCompleted) beforeSendCompleted += e.count;
  }
  // The whole head is reported before the send's completion, the body's
  // bytes with it or after it: two notifications at most, not one a line.
  EXPECT_EQ(beforeSendCompleted, head.size());
  EXPECT_EQ(total, answer.size());
  EXPECT_GE(reports, 1);
  EXPECT_LE(reports, 2);
}

TEST(EngineQuiet, PendingReadsWakeTheInternalThreadNoMoreThanTheSendDoes) {
  constexpr int kPieces = 10;
  Turns turns;
  testserver::ScriptedServer server;
  server.SetConnectionScript([&](testserver::Connection& conn) {
    testserver::Request request;
    if (!conn.ReadRequest(&request) || !conn.Send(HeadWithLines(0, kPieces))) return;
    for (int i = 1; i <= kPieces; ++i) {
      if (!turns.WaitFor(i) || !conn.Send(std::string(1, static_cast<char>('a' + i)))) return;
    }
    conn.WaitForPeerClose(kDeadline);
  });
  Recorder recorder;
  Client client(&recorder);
  HINTERNET request = client.Request(server.Port(), "GET", "/trickle");
  const unsigned long before = zaz_wininet_testing::WakeUpCount();
  ASSERT_EQ(client.Send(request).dwError, 0u);

  // On the heap, as a read that never ends leaves its buffer to the layer.
  auto buffers = std::make_unique<std::vector<char>>(kPieces);
  std::string body;
  for (int i = 1; i <= kPieces; ++i) {
    const size_t completed = recorder.Count(request, INTERNET_STATUS_REQUEST_COMPLETE);
    INTERNET_BUFFERSA ib{};
    ib.dwStructSize = sizeof ib;
    ib.lpvBuffer = buffers->data() + i - 1;
    ib.dwBufferLength = 1;
    ASSERT_FALSE(InternetReadFileExA(request, &ib, 0, recorder.context()));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING)) << i;
    turns.Allow();
    INTERNET_ASYNC_RESULT result{};
    ASSERT_TRUE(recorder.WaitCompletion(request, completed + 1, &result)) << i;
    ASSERT_TRUE(result.dwResult) << result.dwError;
    ASSERT_EQ(ib.dwBufferLength, 1u);
    body += (*buffers)[static_cast<size_t>(i - 1)];
  }
  // The start of the transfer woke it, if it was asleep; each read that
  // waits is served when the bytes come, which wakes it by itself.
  EXPECT_LE(zaz_wininet_testing::WakeUpCount() - before, 1u);
  EXPECT_EQ(body, "bcdefghijk");
  // One completion for the send and one for each read, however the bytes
  // came.
  EXPECT_EQ(recorder.Count(request, INTERNET_STATUS_REQUEST_COMPLETE),
            static_cast<size_t>(kPieces) + 1);
}

// The second request goes out on the connection the first one left; only
// the first is connected.
TEST(EngineQuiet, ARequestOnAKeptConnectionIsNotReportedAsConnected) {
  testserver::ScriptedServer server;
  server.SetConnectionScript([](testserver::Connection& conn) {
    testserver::Request request;
    while (conn.ReadRequest(&request) && conn.Send(HeadWithLines(1, 2) + "ok")) {
    }
  });
  Recorder recorder;
  Client client(&recorder);
  HINTERNET connect = client.Connect(server.Port());
  std::vector<size_t> connected;
  for (const char* path : {"/first", "/second"}) {
    HINTERNET request = client.Open(connect, "GET", path);
    ASSERT_EQ(client.Send(request).dwError, 0u) << path;
    DWORD error = 1;
    EXPECT_EQ(client.ReadAll(request, 255, &error), "ok") << path;
    EXPECT_EQ(error, 0u) << path;
    EXPECT_EQ(recorder.Count(request, INTERNET_STATUS_REQUEST_SENT), 1u) << path;
    connected.push_back(recorder.Count(request, INTERNET_STATUS_CONNECTED_TO_SERVER));
    client.Close(request);
  }
  EXPECT_EQ(server.AcceptedCount(), 1);
  EXPECT_EQ(connected, (std::vector<size_t>{1, 0}));
}

// The last handles close without the internal thread's help; it still
// learns that it is idle, and ends once its idle time is over (a few
// seconds, well before its receive deadlines).
TEST(EngineQuiet, TheInternalThreadEndsByItselfAfterHandlesClosedInsideTheCall) {
  testserver::ScriptedServer server;
  server.SetConnectionScript([](testserver::Connection& conn) {
    testserver::Request request;
    while (conn.ReadRequest(&request) && conn.Send(HeadWithLines(0, 2) + "ok")) {
    }
  });
  Recorder recorder;
  {
    Client client(&recorder);
    HINTERNET request = client.Request(server.Port(), "GET", "/last");
    ASSERT_EQ(client.Send(request).dwError, 0u);
    DWORD error = 1;
    EXPECT_EQ(client.ReadAll(request, 255, &error), "ok");
    ASSERT_TRUE(zaz_wininet_testing::WaitNotificationsMade(request, 20000));
    client.CloseNow(request);
    EXPECT_EQ(recorder.Count(request, INTERNET_STATUS_HANDLE_CLOSING), 1u);
  }
  EXPECT_TRUE(zaz_wininet_testing::WaitInternalThreadEndedByItself(20000));
}

}  // namespace
}  // namespace wininet_test
