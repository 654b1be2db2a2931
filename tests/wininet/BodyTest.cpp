// Reading the body: pieces, pending reads, the bound on unread bytes, a
// body cut short, and the blocking mode.
#include <WinInetTesting.h>
#include <gtest/gtest.h>
#include <wininet.h>

#include <atomic>
#include <string>
#include <vector>

#include "WinInetTestSupport.h"

namespace wininet_test {
namespace {

TEST(Body, SixHundredBytesIn255BytePieces) {
  TestServer server;
  const std::string body = Pattern(0, 600);
  server.http().Post("/b", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/octet-stream");
  });
  Recorder recorder;
  Client client(&recorder);
  HINTERNET request = client.Request(server.port(), "POST", "/b");
  ASSERT_EQ(client.Send(request, "x").dwError, 0u);

  std::string all;
  int pieces = 0;
  for (;;) {
    ReadResult r = client.Read(request, 255);
    ASSERT_TRUE(r.ok) << r.error;
    if (r.bytes.empty()) break;
    EXPECT_LE(r.bytes.size(), 255u);
    all += r.bytes;
    ++pieces;
  }
  EXPECT_EQ(all, body);
  EXPECT_GE(pieces, 3);
  ReadResult again = client.Read(request, 255);  // the end stays the end
  EXPECT_TRUE(again.ok);
  EXPECT_TRUE(again.bytes.empty());
  for (const Event& e : recorder.Events(request)) {
    if (e.status == INTERNET_STATUS_RESPONSE_RECEIVED) {
      EXPECT_GT(e.count, 0u);
    }
  }
}

TEST(Body, PendingReadIsFilledBeforeItCompletes) {
  TestServer server;
  Gate gate;
  server.http().Post("/late", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
      if (!gate.Wait()) return false;
      sink.write("late bytes", 10);
      sink.done();
      return true;
    });
  });
  Recorder recorder;
  Client client(&recorder);
  HINTERNET request = client.Request(server.port(), "POST", "/late");
  ASSERT_EQ(client.Send(request, "x").dwError, 0u);

  char buffer[256];
  memset(buffer, 'S', sizeof buffer);
  INTERNET_BUFFERSA ib{};
  ib.dwStructSize = ZAZ_INTERNET_BUFFERSA_SIZE32;  // what a 32-bit caller writes
  ib.lpvBuffer = buffer;
  ib.dwBufferLength = 255;
  ASSERT_FALSE(InternetReadFileExA(request, &ib, 0, recorder.context()));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  // One read at a time.
  INTERNET_BUFFERSA second = ib;
  EXPECT_FALSE(InternetReadFileExA(request, &second, 0, recorder.context()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_STATE));

  gate.Open();
  INTERNET_ASYNC_RESULT result{};
  ASSERT_TRUE(recorder.WaitCompletion(request, 2, &result));  // the send was the first
  EXPECT_EQ(result.dwResult, static_cast<DWORD_PTR>(TRUE));
  EXPECT_EQ(result.dwError, 0u);
  ASSERT_EQ(ib.dwBufferLength, 10u);
  EXPECT_EQ(std::string(buffer, 10), "late bytes");
  EXPECT_EQ(buffer[10], 'S');
  DWORD error = 0;
  EXPECT_EQ(client.ReadAll(request, 255, &error), "");
  EXPECT_EQ(error, 0u);
}

// A reader that lets the transfer run ahead as far as it will: the unread
// bytes stay under the bound, the server is held back, nothing is lost.
TEST(Body, SlowReaderKeepsUnreadBytesBounded) {
  constexpr size_t kTotal = 32u << 20;  // far beyond loopback socket buffers
  TestServer server;
  server.http().set_write_timeout(60, 0);
  std::atomic<size_t> written{0};
  server.http().Post("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(kTotal, "application/octet-stream",
                             [&](size_t offset, size_t length, httplib::DataSink& sink) {
                               const size_t n = std::min<size_t>(length, 64 * 1024);
                               const std::string chunk = Pattern(offset, n);
                               if (!sink.write(chunk.data(), n)) return false;
                               written += n;
                               return true;
                             });
  });
  Recorder recorder;
  Client client(&recorder);
  HINTERNET request = client.Request(server.port(), "POST", "/big");
  ASSERT_EQ(client.Send(request, "x").dwError, 0u);

  ASSERT_TRUE(zaz_wininet_testing::WaitBodyIdle(request, 20000));
  zaz_wininet_testing::BodyStats stats{};
  ASSERT_TRUE(zaz_wininet_testing::GetBodyStats(request, &stats));
  EXPECT_TRUE(stats.paused);
  EXPECT_LT(written.load(), kTotal);  // the pause reached the server

  size_t offset = 0;
  bool intact = true;
  for (;;) {
    ASSERT_TRUE(zaz_wininet_testing::WaitBodyIdle(request, 20000));
    ASSERT_TRUE(zaz_wininet_testing::GetBodyStats(request, &stats));
    ASSERT_LE(stats.buffered, stats.limit);
    ReadResult r = client.Read(request, 4096);
    ASSERT_TRUE(r.ok) << r.error;
    if (r.bytes.empty()) break;
    intact = intact && r.bytes == Pattern(offset, r.bytes.size());
    offset += r.bytes.size();
  }
  EXPECT_EQ(offset, kTotal);
  EXPECT_TRUE(intact);
  ASSERT_TRUE(zaz_wininet_testing::GetBodyStats(request, &stats));
  EXPECT_LE(stats.highWater, stats.limit);
  EXPECT_GT(stats.pauses, 100u);
}

TEST(Body, ServerClosingMidBodyFailsTheReadAfterTheBytesThatCame) {
  TestServer server;
  server.http().Post("/cut", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000, "application/octet-stream",
                             [](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset >= 300) return false;  // drops the connection
                               const std::string part = Pattern(0, 300);
                               return sink.write(part.data(), part.size());
                             });
  });
  Recorder recorder;
  Client client(&recorder);
  HINTERNET request = client.Request(server.port(), "POST", "/cut");
  ASSERT_EQ(client.Send(request, "x").dwError, 0u);
  DWORD error = 0;
  EXPECT_EQ(client.ReadAll(request, 255, &error), Pattern(0, 300));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INTERNET_CONNECTION_ABORTED));
  ReadResult again = client.Read(request, 255);
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.error, static_cast<DWORD>(ERROR_INTERNET_CONNECTION_ABORTED));
  EXPECT_FALSE(again.pending);

  // The broken connection is reported when the handle closes.
  client.Close(request);
  std::vector<DWORD> closing;
  for (const Event& e : recorder.Events(request)) {
    if (e.status == INTERNET_STATUS_CLOSING_CONNECTION ||
        e.status == INTERNET_STATUS_CONNECTION_CLOSED ||
        e.status == INTERNET_STATUS_HANDLE_CLOSING) {
      closing.push_back(e.status);
    }
  }
  const std::vector<DWORD> expected = {INTERNET_STATUS_CLOSING_CONNECTION,
                                       INTERNET_STATUS_CONNECTION_CLOSED,
                                       INTERNET_STATUS_HANDLE_CLOSING};
  EXPECT_EQ(closing, expected);
}

TEST(Body, WithoutAsyncFlagCallsBlock) {
  TestServer server;
  server.http().Post("/sync", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
      if (offset >= 3000) {
        sink.done();
        return true;
      }
      const std::string part = Pattern(offset, 1000);
      return sink.write(part.data(), part.size());
    });
  });
  Recorder recorder;
  Client client(&recorder, 0);
  HINTERNET request = client.Request(server.port(), "POST", "/sync");
  ASSERT_TRUE(HttpSendRequestA(request, nullptr, 0, const_cast<char*>("x"), 1)) << GetLastError();
  EXPECT_EQ(QueryText(request, HTTP_QUERY_STATUS_CODE), "200");
  std::string all;
  for (;;) {
    char buffer[255];
    INTERNET_BUFFERSA ib{};
    ib.dwStructSize = sizeof ib;
    ib.lpvBuffer = buffer;
    ib.dwBufferLength = sizeof buffer;
    ASSERT_TRUE(InternetReadFileExA(request, &ib, 0, 0)) << GetLastError();
    if (ib.dwBufferLength == 0) break;
    all.append(buffer, ib.dwBufferLength);
  }
  EXPECT_EQ(all, Pattern(0, 3000));
  EXPECT_EQ(recorder.Count(request, INTERNET_STATUS_REQUEST_COMPLETE), 0u);
}

}  // namespace
}  // namespace wininet_test
