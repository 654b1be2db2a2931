// Reading the body: pieces, pending reads that wait for a full buffer,
// InternetQueryDataAvailable, the bound on unread bytes, a body cut short,
// and the blocking mode.
#include <WinInetTesting.h>
#include <gtest/gtest.h>
#include <wininet.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "WinInetTestSupport.h"
#include "common/ScriptedServer.h"

namespace wininet_test {
namespace {

// The answer carries its length, so the 600 bytes should come as 255, 255 and 90, then an empty
// read. More pieces than three are allowed, since only the sum and the upper bound per piece are
// fixed.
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
  // The body's end shows as a successful read of no bytes. A failed read leaves the test at once
  // and is never taken for the end.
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
  // A count of zero is how the layer tells of a connection the server closed, as
  // BodyCutShortEndsCleanly expects. This body is complete by its length, so no such notification
  // may turn up.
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
      // A wait that fails returns false, which makes httplib give up the response instead of
      // sending a body the test did not ask for.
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
  // The fill byte marks what the layer has not touched: after a ten-byte read, buffer[10] must
  // still hold it.
  memset(buffer, 'S', sizeof buffer);
  INTERNET_BUFFERSA ib{};
  ib.dwStructSize = ZAZ_INTERNET_BUFFERSA_SIZE32;  // what a 32-bit caller writes
  ib.lpvBuffer = buffer;
  ib.dwBufferLength = 255;
  // From here until the completion, ib and buffer belong to the pending read. The layer writes the
  // bytes and the final length into them, so both must stay in place.
  ASSERT_FALSE(InternetReadFileExA(request, &ib, 0, recorder.context()));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  // One read at a time.
  INTERNET_BUFFERSA second = ib;
  // The refused call gets a copy of the structure, so whatever it does to its fields cannot
  // disturb the ib that the first read will fill in.
  EXPECT_FALSE(InternetReadFileExA(request, &second, 0, recorder.context()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_STATE));

  // The gate opens only after the second call was refused. Opened sooner, the first read might
  // already be complete and the refusal would not be tested.
  gate.Open();
  INTERNET_ASYNC_RESULT result{};
  ASSERT_TRUE(recorder.WaitCompletion(request, 2, &result));  // the send was the first
  EXPECT_EQ(result.dwResult, static_cast<DWORD_PTR>(TRUE));
  EXPECT_EQ(result.dwError, 0u);
  // Ten bytes do not fill the 255 asked for. The read completes because the server ended the body,
  // and the length field is cut down to what came.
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
  // The server sits in a blocked write for as long as the client is paused. The long timeout keeps
  // httplib from dropping the connection meanwhile.
  server.http().set_write_timeout(60, 0);
  // Atomic because the server's thread adds to it while the test's thread reads it.
  std::atomic<size_t> written{0};
  server.http().Post("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(kTotal, "application/octet-stream",
                             [&](size_t offset, size_t length, httplib::DataSink& sink) {
                               // Each call sends at most 64 KiB, so the whole takes at least 512
                               // calls. The chunk is made from its offset, which lets the reader
                               // check any position without keeping 32 MiB around.
                               const size_t n = std::min<size_t>(length, 64 * 1024);
                               const std::string chunk = Pattern(offset, n);
                               if (!sink.write(chunk.data(), n)) return false;
                               // Counted after the write has returned, so a chunk that is still
                               // held up in the socket does not count as sent.
                               written += n;
                               return true;
                             });
  });
  Recorder recorder;
  Client client(&recorder);
  HINTERNET request = client.Request(server.port(), "POST", "/big");
  ASSERT_EQ(client.Send(request, "x").dwError, 0u);

  // Nothing has been read so far, so the transfer comes to rest only when it has run as far ahead
  // as the layer allows. The figures below are taken in that state.
  ASSERT_TRUE(zaz_wininet_testing::WaitBodyIdle(request, 20000));
  zaz_wininet_testing::BodyStats stats{};
  ASSERT_TRUE(zaz_wininet_testing::GetBodyStats(request, &stats));
  EXPECT_TRUE(stats.paused);
  EXPECT_LT(written.load(), kTotal);  // the pause reached the server

  size_t offset = 0;
  bool intact = true;
  for (;;) {
    // Each read makes room and lets the transfer go on. Waiting for it to settle first means the
    // bound is checked after the refill, where the buffer is at its fullest.
    ASSERT_TRUE(zaz_wininet_testing::WaitBodyIdle(request, 20000));
    ASSERT_TRUE(zaz_wininet_testing::GetBodyStats(request, &stats));
    ASSERT_LE(stats.buffered, stats.limit);
    ReadResult r = client.Read(request, 4096);
    ASSERT_TRUE(r.ok) << r.error;
    if (r.bytes.empty()) break;
    // One mismatch keeps the flag false for good, so damaged data is reported once after the loop
    // and not for each of some 8192 reads.
    intact = intact && r.bytes == Pattern(offset, r.bytes.size());
    offset += r.bytes.size();
  }
  EXPECT_EQ(offset, kTotal);
  EXPECT_TRUE(intact);
  ASSERT_TRUE(zaz_wininet_testing::GetBodyStats(request, &stats));
  EXPECT_LE(stats.highWater, stats.limit);
  // Shows that pausing and resuming went on through the whole transfer. A single pause at the
  // start would satisfy the other checks.
  EXPECT_GT(stats.pauses, 100u);
}

// However the server cuts the body short, the reader gets what came and
// then a clean end, and hears of the closed connection on the way.
TEST(Body, BodyCutShortEndsCleanly) {
  struct Case {
    const char* name;
    std::string answer;
    std::string body;  // what the reader gets
  };
  const std::string part = Pattern(0, 300);
  const Case cases[] = {
      {"short Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + part, part},
      {"close right after the head", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", ""},
      {"broken chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhelloZZ\r\n",
       "hello"},
      {"chunked without its last chunk",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", "hello"},
      {"ended by the close", "HTTP/1.1 200 OK\r\n\r\n" + part, part},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same bytes for every request; the answer ends with the
    // connection, whatever it announced.
    testserver::ScriptedServer server(
        [&c](const testserver::Request&, testserver::Connection& conn) { conn.Send(c.answer); });
    Recorder recorder;
    Client client(&recorder);
    HINTERNET request = client.Request(server.Port(), "GET", "/cut");
    ASSERT_EQ(client.Send(request).dwError, 0u);
    DWORD error = 0;
    EXPECT_EQ(client.ReadAll(request, 255, &error), c.body);
    EXPECT_EQ(error, 0u);
    ReadResult again = client.Read(request, 255);  // the end stays the end
    EXPECT_TRUE(again.ok);
    EXPECT_TRUE(again.bytes.empty());
    DWORD available = 1;
    EXPECT_TRUE(InternetQueryDataAvailable(request, &available, 0, 0));
    EXPECT_EQ(available, 0u);

    client.Close(request);
    std::vector<DWORD> closing;
    bool zeroReceived = false;
    for (const Event& e : recorder.Events(request)) {
      zeroReceived =
          zeroReceived || (e.status == INTERNET_STATUS_RESPONSE_RECEIVED && e.count == 0);
      if (e.status == INTERNET_STATUS_CLOSING_CONNECTION ||
          e.status == INTERNET_STATUS_CONNECTION_CLOSED) {
        EXPECT_NE(e.thread, std::this_thread::get_id());  // while the answer is read
      }
      if (e.status == INTERNET_STATUS_CLOSING_CONNECTION ||
          e.status == INTERNET_STATUS_CONNECTION_CLOSED ||
          e.status == INTERNET_STATUS_HANDLE_CLOSING) {
        closing.push_back(e.status);
      }
    }
    EXPECT_TRUE(zeroReceived);
    const std::vector<DWORD> expected = {INTERNET_STATUS_CLOSING_CONNECTION,
                                         INTERNET_STATUS_CONNECTION_CLOSED,
                                         INTERNET_STATUS_HANDLE_CLOSING};
    EXPECT_EQ(closing, expected);
  }
}

// The server sends the body in two goes; the gate holds the second back.
class TwoPartBody : public ::testing::Test {
 protected:
  // The sizes are chosen for the reads below: a 100-byte read needs 90 bytes from beyond the gate,
  // and the 210 left after it fit into one 255-byte buffer.
  static constexpr size_t kFirst = 10;
  static constexpr size_t kTotal = 310;

  // The send has completed when this returns, and that is completion number one. An operation that
  // a test leaves pending is therefore awaited as number two.
  void SetUp() override {
    server_.http().Post("/two", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain",
                                       [this](size_t offset, httplib::DataSink& sink) {
                                         // httplib calls the provider again until done() is
                                         // called, with the bytes sent so far as offset: 0 the
                                         // first time, then 10, which leads to the gate.
                                         if (offset == 0) {
                                           const std::string first = Pattern(0, kFirst);
                                           return sink.write(first.data(), first.size());
                                         }
                                         if (!gate_.Wait()) return false;
                                         const std::string rest = Pattern(kFirst, kTotal - kFirst);
                                         sink.write(rest.data(), rest.size());
                                         sink.done();
                                         return true;
                                       });
    });
    request_ = client_.Request(server_.port(), "POST", "/two");
    ASSERT_EQ(client_.Send(request_, "x").dwError, 0u);
  }

  // Waits until the first part is buffered in the layer. The receives
  // reported are no sign of it: the head's and the first part's may come
  // in either order around the send's completion.
  void AwaitFirstPart() {
    ASSERT_TRUE(zaz_wininet_testing::WaitBodyBuffered(request_, kFirst, 20000));
  }

  Gate gate_;  // outlives the server's handlers that wait on it
  TestServer server_;
  Recorder recorder_;
  // Members are destroyed in reverse order, so the client goes first, while the recorder it
  // reports to still exists.
  Client client_{&recorder_};
  HINTERNET request_ = nullptr;
};

TEST_F(TwoPartBody, ReadWaitsForAFullBufferOrTheEnd) {
  AwaitFirstPart();
  std::vector<char> buffer(100, 'S');
  INTERNET_BUFFERSA ib{};
  ib.dwStructSize = sizeof ib;
  ib.lpvBuffer = buffer.data();
  ib.dwBufferLength = 100;
  // Ten bytes are there, a hundred are asked for.
  ASSERT_FALSE(InternetReadFileExA(request_, &ib, 0, recorder_.context()));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  gate_.Open();
  INTERNET_ASYNC_RESULT result{};
  ASSERT_TRUE(recorder_.WaitCompletion(request_, 2, &result));
  EXPECT_EQ(result.dwResult, static_cast<DWORD_PTR>(TRUE));
  ASSERT_EQ(ib.dwBufferLength, 100u);
  // Ten bytes of the first part and ninety of the second, joined without a gap.
  EXPECT_EQ(std::string(buffer.data(), 100), Pattern(0, 100));
  // What is left is less than asked for: it comes at the end.
  ReadResult rest = client_.Read(request_, 255);
  ASSERT_TRUE(rest.ok);
  EXPECT_EQ(rest.bytes, Pattern(100, kTotal - 100));
  ReadResult end = client_.Read(request_, 255);
  EXPECT_TRUE(end.ok);
  EXPECT_TRUE(end.bytes.empty());
}

TEST_F(TwoPartBody, NoWaitTakesWhatIsThere) {
  AwaitFirstPart();
  char buffer[100];
  INTERNET_BUFFERSA ib{};
  ib.dwStructSize = sizeof ib;
  ib.lpvBuffer = buffer;
  ib.dwBufferLength = sizeof buffer;
  ASSERT_TRUE(InternetReadFileExA(request_, &ib, IRF_NO_WAIT, 0)) << GetLastError();
  EXPECT_EQ(std::string(buffer, ib.dwBufferLength), Pattern(0, kFirst));
  // The call before replaced the length with the ten bytes it delivered. It has to be set back to
  // the buffer's size, or the next read would ask for only ten.
  ib.dwBufferLength = sizeof buffer;
  ASSERT_TRUE(InternetReadFileExA(request_, &ib, IRF_NO_WAIT, 0));
  EXPECT_EQ(ib.dwBufferLength, 0u);  // nothing now, which is not the end
  EXPECT_FALSE(InternetReadFileExA(request_, &ib, 0x100, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  gate_.Open();
  DWORD error = 0;
  // The whole second part is still there, so neither the empty read nor the refused flag consumed
  // anything or marked the body as ended.
  EXPECT_EQ(client_.ReadAll(request_, 255, &error), Pattern(kFirst, kTotal - kFirst));
  EXPECT_EQ(error, 0u);
}

TEST_F(TwoPartBody, QueryDataAvailable) {
  AwaitFirstPart();
  DWORD available = 0;
  ASSERT_TRUE(InternetQueryDataAvailable(request_, &available, 0, 0)) << GetLastError();
  EXPECT_EQ(available, kFirst);
  EXPECT_FALSE(InternetQueryDataAvailable(request_, &available, 1, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Asks for exactly what is buffered, so the read is full without the gate. One byte more would
  // have to wait for the second part. It also shows that the query took nothing away.
  ReadResult first = client_.Read(request_, kFirst);
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.bytes, Pattern(0, kFirst));

  // Nothing there: it pends, one operation at a time, until bytes come.
  available = 0;
  ASSERT_FALSE(InternetQueryDataAvailable(request_, &available, 0, 0));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  // A variable of its own, since available is already promised to the pending query, which writes
  // it on completion.
  DWORD other = 0;
  EXPECT_FALSE(InternetQueryDataAvailable(request_, &other, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_STATE));
  gate_.Open();
  INTERNET_ASYNC_RESULT result{};
  ASSERT_TRUE(recorder_.WaitCompletion(request_, 2, &result));
  EXPECT_EQ(result.dwResult, static_cast<DWORD_PTR>(TRUE));
  EXPECT_EQ(result.dwError, 0u);
  // How much of the second part has arrived when the query completes depends on the network, so
  // any value from 1 to 300 is right.
  EXPECT_GT(available, 0u);
  EXPECT_LE(available, kTotal - kFirst);

  DWORD error = 0;
  EXPECT_EQ(client_.ReadAll(request_, 255, &error), Pattern(kFirst, kTotal - kFirst));
  ASSERT_TRUE(InternetQueryDataAvailable(request_, &available, 0, 0));
  EXPECT_EQ(available, 0u);  // the end
}

TEST(Body, QueryDataAvailableIsCapped) {
  TestServer server;
  const std::string body = Pattern(0, 40000);
  server.http().Post("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/octet-stream");
  });
  Recorder recorder;
  Client client(&recorder);
  HINTERNET request = client.Request(server.port(), "POST", "/big");
  ASSERT_EQ(client.Send(request, "x").dwError, 0u);
  ASSERT_TRUE(zaz_wininet_testing::WaitBodyIdle(request, 20000));  // all of it is in
  DWORD available = 0;
  ASSERT_TRUE(InternetQueryDataAvailable(request, &available, 0, 0));
  // The cap is on the figure reported, not on what is held: 40000 bytes are in, and the reads
  // below still get them all.
  EXPECT_EQ(available, 8192u);
  DWORD error = 0;
  EXPECT_EQ(client.ReadAll(request, 4096, &error), body);
}

TEST(Body, WithoutAsyncFlagCallsBlock) {
  TestServer server;
  server.http().Post("/sync", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
      // Offsets 0, 1000 and 2000 each send a thousand bytes. The call at 3000 ends the body.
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
    // Every read but the last fills its buffer, though the body comes in
    // pieces of a thousand.
    if (all.size() + sizeof buffer <= 3000) {
      EXPECT_EQ(ib.dwBufferLength, sizeof buffer);
    }
    all.append(buffer, ib.dwBufferLength);
  }
  EXPECT_EQ(all, Pattern(0, 3000));
  DWORD available = 1;
  EXPECT_TRUE(InternetQueryDataAvailable(request, &available, 0, 0));
  EXPECT_EQ(available, 0u);
  // In blocking mode the result comes back from the call itself, so no completion may be reported,
  // although the recorder is attached.
  EXPECT_EQ(recorder.Count(request, INTERNET_STATUS_REQUEST_COMPLETE), 0u);
}

}  // namespace
}  // namespace wininet_test
