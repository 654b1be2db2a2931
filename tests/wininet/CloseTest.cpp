// Closing a handle: what was pending ends at once as cancelled and its
// connection goes, HANDLE_CLOSING comes last (inside the close when nothing
// of the handle is pending, else from the internal thread), children before
// parents, and the value comes back for a later handle.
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

std::vector<DWORD> Statuses(const std::vector<Event>& events) {
  std::vector<DWORD> out;
  for (const Event& e : events) out.push_back(e.status);
  return out;
}

// The body comes only once the gate opens.
void ServeLate(TestServer& server, Gate& gate, const char* path) {
  server.http().Post(path, [&gate](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&gate](size_t, httplib::DataSink& sink) {
      if (!gate.Wait()) return false;
      sink.write("late bytes", 10);
      sink.done();
      return true;
    });
  });
}

enum class Op { kRead, kQuery };

TEST(Close, PendingOperationEndsCancelledAtTheCloseThenHandleClosing) {
  for (Op op : {Op::kRead, Op::kQuery}) {
    SCOPED_TRACE(op == Op::kRead ? "read" : "query");
    TestServer server;
    Gate gate;
    ServeLate(server, gate, "/late");
    Recorder recorder;
    Client client(&recorder);
    HINTERNET request = client.Request(server.port(), "POST", "/late");
    ASSERT_EQ(client.Send(request, "x").dwError, 0u);

    char buffer[255];
    memset(buffer, 'S', sizeof buffer);
    INTERNET_BUFFERSA ib{};
    ib.dwStructSize = sizeof ib;
    ib.lpvBuffer = buffer;
    ib.dwBufferLength = sizeof buffer;
    DWORD available = 0xDEADu;
    const BOOL started = op == Op::kRead ? InternetReadFileExA(request, &ib, 0, recorder.context())
                                         : InternetQueryDataAvailable(request, &available, 0, 0);
    ASSERT_FALSE(started);
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));

    // The server still holds the body back: only the close ends the
    // operation, and it does not wait for the server.
    client.CloseNow(request);
    DWORD error = 0;
    QueryText(request, HTTP_QUERY_STATUS_CODE, &error);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_HANDLE));
    ASSERT_TRUE(recorder.WaitCount(request, INTERNET_STATUS_HANDLE_CLOSING, 1));
    const std::vector<Event> events = recorder.Events(request);
    ASSERT_GE(events.size(), 2u);
    const Event& completion = events[events.size() - 2];
    EXPECT_EQ(completion.status, static_cast<DWORD>(INTERNET_STATUS_REQUEST_COMPLETE));
    EXPECT_EQ(completion.result.dwResult, static_cast<DWORD_PTR>(FALSE));
    EXPECT_EQ(completion.result.dwError, static_cast<DWORD>(ERROR_INTERNET_OPERATION_CANCELLED));
    EXPECT_EQ(events.back().status, static_cast<DWORD>(INTERNET_STATUS_HANDLE_CLOSING));
    EXPECT_NE(events.back().thread, std::this_thread::get_id());
    EXPECT_EQ(recorder.Count(request, INTERNET_STATUS_REQUEST_COMPLETE), 2u);  // send, then this
    // Nothing came, so nothing was written into the caller's memory.
    EXPECT_EQ(buffer[0], 'S');
    EXPECT_EQ(available, 0xDEADu);
    gate.Open();
  }
}

TEST(Close, HandleClosingOfAnIdleHandleComesInsideTheCloseChildrenFirst) {
  TestServer server;
  server.http().Post("/n", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("done", "text/plain");
  });
  Recorder recorder;
  Client client(&recorder);
  HINTERNET connect = client.Connect(server.port());
  HINTERNET first = client.Open(connect, "POST", "/n");
  HINTERNET second = client.Open(connect, "POST", "/n");
  ASSERT_EQ(client.Send(first, "x").dwError, 0u);
  DWORD error = 0;
  EXPECT_EQ(client.ReadAll(first, 255, &error), "done");

  // Nothing pending, and every notification of the handle made: it is
  // made before the close returns, on the closing thread, as WinInet does.
  ASSERT_TRUE(zaz_wininet_testing::WaitNotificationsMade(first, 20000));
  client.CloseNow(first);
  ASSERT_EQ(recorder.Count(first, INTERNET_STATUS_HANDLE_CLOSING), 1u);
  EXPECT_EQ(recorder.Events(first).back().thread, std::this_thread::get_id());

  // The parent takes its open child along, and comes after it.
  client.CloseNow(connect);
  EXPECT_EQ(recorder.Count(connect, INTERNET_STATUS_HANDLE_CLOSING), 1u);
  std::vector<HINTERNET> order;
  for (const Event& e : recorder.All()) {
    if (e.status == INTERNET_STATUS_HANDLE_CLOSING) {
      order.push_back(e.handle);
      EXPECT_EQ(e.thread, std::this_thread::get_id());
    }
  }
  EXPECT_EQ(order, (std::vector<HINTERNET>{first, second, connect}));
  client.Forget(second);
  EXPECT_FALSE(InternetCloseHandle(second));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A send still pending when the internet handle closes is cancelled: it
// completes with the error, then the request closes, then its parent, all
// while the server still holds the answer back.
TEST(Close, ClosingTheInternetHandleCancelsAPendingSend) {
  TestServer server;
  Gate gate;
  server.http().Post("/stall", [&](const httplib::Request&, httplib::Response& res) {
    gate.Wait();  // no answer while the request is closed
    res.set_content("late", "text/plain");
  });
  Recorder recorder;
  HINTERNET internet =
      InternetOpenA("agent", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, INTERNET_FLAG_ASYNC);
  ASSERT_NE(internet, nullptr);
  InternetSetStatusCallbackA(internet, &Recorder::Callback);
  HINTERNET connect =
      InternetConnectA(internet, "127.0.0.1", static_cast<INTERNET_PORT>(server.port()), nullptr,
                       nullptr, INTERNET_SERVICE_HTTP, 0, recorder.context());
  HINTERNET request =
      HttpOpenRequestA(connect, "POST", "/stall", nullptr, nullptr, nullptr, 0, recorder.context());
  ASSERT_NE(request, nullptr);
  ASSERT_FALSE(HttpSendRequestA(request, nullptr, 0, const_cast<char*>("x"), 1));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));

  ASSERT_TRUE(InternetCloseHandle(internet));
  for (HINTERNET h : {request, connect}) {
    EXPECT_FALSE(InternetCloseHandle(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  ASSERT_TRUE(recorder.WaitCount(connect, INTERNET_STATUS_HANDLE_CLOSING, 1));
  gate.Open();
  std::vector<std::pair<HINTERNET, DWORD>> closing;
  for (const Event& e : recorder.All()) {
    if (e.status == INTERNET_STATUS_REQUEST_COMPLETE ||
        e.status == INTERNET_STATUS_HANDLE_CLOSING) {
      closing.emplace_back(e.handle, e.status);
      if (e.status == INTERNET_STATUS_REQUEST_COMPLETE) {
        EXPECT_EQ(e.result.dwResult, static_cast<DWORD_PTR>(FALSE));
        EXPECT_EQ(e.result.dwError, static_cast<DWORD>(ERROR_INTERNET_OPERATION_CANCELLED));
      }
    }
  }
  const std::vector<std::pair<HINTERNET, DWORD>> expected = {
      {request, INTERNET_STATUS_REQUEST_COMPLETE},
      {request, INTERNET_STATUS_HANDLE_CLOSING},
      {connect, INTERNET_STATUS_HANDLE_CLOSING},
  };
  EXPECT_EQ(closing, expected);

  // The internal thread ends with the last handle and comes back with the
  // next one.
  ASSERT_TRUE(zaz_wininet_testing::WaitInternalThreadEnded(20000));
  server.http().Get("/again", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("again", "text/plain");
  });
  Recorder second;
  Client client(&second);
  HINTERNET again = client.Request(server.port(), "GET", "/again");
  ASSERT_EQ(client.Send(again).dwError, 0u);
  DWORD error = 0;
  EXPECT_EQ(client.ReadAll(again, 255, &error), "again");
}

// What a closed request had not read goes with its connection.
TEST(Close, AnAbandonedTransferIsNotReused) {
  TestServer server;
  const std::string big = Pattern(0, 1 << 20);  // more than the layer buffers
  server.http().Post("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(big, "application/octet-stream");
  });
  server.http().Post("/small", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("small", "text/plain");
  });
  Recorder recorder;
  Client client(&recorder);
  HINTERNET connect = client.Connect(server.port());
  HINTERNET request = client.Open(connect, "POST", "/big");
  ASSERT_EQ(client.Send(request, "x").dwError, 0u);
  ReadResult r = client.Read(request, 255);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.bytes, big.substr(0, 255));
  client.Close(request);

  HINTERNET next = client.Open(connect, "POST", "/small");
  ASSERT_EQ(client.Send(next, "x").dwError, 0u);
  DWORD error = 0;
  EXPECT_EQ(client.ReadAll(next, 255, &error), "small");
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[0].remotePort, seen[1].remotePort);
}

// Sends that a silent server never answers, each on a connection of its
// own: closing them (one by one, or all with their internet handle) ends
// every connection at once, not at the receive time-out.
TEST(Close, CancelledStalledSendsLeaveNoConnectionOpen) {
  constexpr DWORD kRuns = 8;
  DWORD before = 0;
  DWORD size = sizeof before;
  ASSERT_TRUE(InternetQueryOptionA(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &before, &size));
  DWORD conns = kRuns;
  ASSERT_TRUE(
      InternetSetOptionA(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &conns, sizeof conns));
  for (bool byParent : {false, true}) {
    SCOPED_TRACE(byParent ? "connection handle closed" : "each request closed");
    // Takes every connection, reads what comes and never answers.
    testserver::ScriptedServer server;
    server.SetConnectionScript([](testserver::Connection& conn) { conn.Silence(); });
    Recorder recorder;
    Client client(&recorder);
    HINTERNET connect = client.Connect(server.Port());
    std::vector<HINTERNET> requests;
    for (DWORD i = 0; i < kRuns; ++i) {
      HINTERNET request = client.Open(connect, "POST", "/silent");
      ASSERT_NE(request, nullptr);
      ASSERT_FALSE(HttpSendRequestA(request, nullptr, 0, const_cast<char*>("x"), 1));
      ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
      requests.push_back(request);
    }
    ASSERT_TRUE(server.WaitAccepted(static_cast<int>(kRuns), kDeadline));
    if (byParent) {
      for (HINTERNET request : requests) client.Forget(request);
      client.CloseNow(connect);
    } else {
      for (HINTERNET request : requests) client.CloseNow(request);
    }
    // Far below the 30 s receive time-out the transfers would otherwise
    // have run into.
    EXPECT_TRUE(server.WaitEnded(static_cast<int>(kRuns), std::chrono::seconds(5)));
    for (HINTERNET request : requests) {
      EXPECT_TRUE(recorder.WaitCount(request, INTERNET_STATUS_HANDLE_CLOSING, 1));
    }
    // The recorder may be called until the last HANDLE_CLOSING.
    if (byParent) {
      EXPECT_TRUE(recorder.WaitCount(connect, INTERNET_STATUS_HANDLE_CLOSING, 1));
    }
  }
  InternetSetOptionA(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &before, sizeof before);
}

// The lowest free value is handed out, once HANDLE_CLOSING has been made
// for the handle that had it.
TEST(Close, HandleValuesComeBackAfterHandleClosing) {
  ASSERT_TRUE(zaz_wininet_testing::WaitInternalThreadEnded(20000));  // earlier handles gone
  TestServer server;
  Gate gate;
  ServeLate(server, gate, "/late");
  Recorder recorder;
  // HANDLE_CLOSING for the closed handle is held inside the callback, so
  // that the value is certainly still taken while another handle opens.
  std::atomic<HINTERNET> held{nullptr};
  Gate closing;
  Gate release;
  recorder.SetHook([&](const Event& e) {
    if (e.status != INTERNET_STATUS_HANDLE_CLOSING || e.handle != held.load()) return;
    closing.Open();
    release.Wait();
  });
  Client client(&recorder);
  HINTERNET connect = client.Connect(server.port());
  HINTERNET first = client.Open(connect, "POST", "/late");
  ASSERT_EQ(client.Send(first, "x").dwError, 0u);
  DWORD available = 0;
  ASSERT_FALSE(InternetQueryDataAvailable(first, &available, 0, 0));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  held.store(first);
  client.CloseNow(first);
  gate.Open();
  const bool bClosing = closing.Wait();
  HINTERNET whileClosing = client.Open(connect, "GET", "/");
  release.Open();
  ASSERT_TRUE(bClosing);
  EXPECT_NE(whileClosing, first);  // still taken until HANDLE_CLOSING has returned
  ASSERT_TRUE(recorder.WaitCount(first, INTERNET_STATUS_HANDLE_CLOSING, 1));
  // The value is free once that notification has returned, not as it starts.
  ASSERT_TRUE(zaz_wininet_testing::WaitHandleRetired(first, 20000));
  HINTERNET reused = client.Open(connect, "GET", "/");
  EXPECT_EQ(reused, first);
  // The new handle is a new handle: its own state, no notification of the
  // one before.
  DWORD error = 0;
  QueryText(reused, HTTP_QUERY_STATUS_CODE, &error);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_STATE));
  EXPECT_EQ(Statuses(recorder.Events(reused)), std::vector<DWORD>{});
}

}  // namespace
}  // namespace wininet_test
