// Handles over time: closing with work outstanding, the internal thread's
// life, connections kept alive and their limit, misuse.
#include <WinInetTesting.h>
#include <gtest/gtest.h>
#include <wininet.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "WinInetTestSupport.h"

namespace wininet_test {
namespace {

std::vector<DWORD> Statuses(const std::vector<Event>& events) {
  std::vector<DWORD> out;
  for (const Event& e : events) out.push_back(e.status);
  return out;
}

TEST(Lifecycle, ClosingDuringAPendingReadFailsItAtOnce) {
  TestServer server;
  Gate gate;
  server.http().Post("/hang", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
      if (offset == 0) return sink.write("0123456789", 10);
      gate.Wait();
      return sink.write("more", 4);
    });
  });
  Recorder recorder;
  char buffer[255];
  memset(buffer, 'S', sizeof buffer);
  INTERNET_BUFFERSA ib{};
  ib.dwStructSize = sizeof ib;
  ib.lpvBuffer = buffer;
  ib.dwBufferLength = sizeof buffer;
  HINTERNET request = nullptr;
  size_t closedAt = 0;
  {
    Client client(&recorder);
    request = client.Request(server.port(), "POST", "/hang");
    ASSERT_EQ(client.Send(request, "x").dwError, 0u);
    std::string first;
    while (first.size() < 10) {
      ReadResult r = client.Read(request, 255);
      ASSERT_TRUE(r.ok && !r.bytes.empty()) << r.error;
      first += r.bytes;
    }
    ASSERT_FALSE(InternetReadFileExA(request, &ib, 0, recorder.context()));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    client.Close(request);
    // Made inside the close, or right after a notification that was still
    // running on the internal thread; either way the last two.
    ASSERT_TRUE(recorder.WaitCount(request, INTERNET_STATUS_HANDLE_CLOSING, 1));
    const std::vector<Event> after = recorder.Events(request);
    closedAt = after.size();
    ASSERT_GE(closedAt, 2u);
    const Event& cancelled = after[closedAt - 2];
    EXPECT_EQ(cancelled.status, static_cast<DWORD>(INTERNET_STATUS_REQUEST_COMPLETE));
    EXPECT_EQ(cancelled.result.dwResult, static_cast<DWORD_PTR>(FALSE));
    EXPECT_EQ(cancelled.result.dwError, static_cast<DWORD>(ERROR_INTERNET_OPERATION_CANCELLED));
    EXPECT_EQ(after.back().status, static_cast<DWORD>(INTERNET_STATUS_HANDLE_CLOSING));
    DWORD error = 0;
    QueryText(request, HTTP_QUERY_STATUS_CODE, &error);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_HANDLE));

    gate.Open();  // the server writes on into a connection that is going away
  }
  // Once the internal thread is gone nothing more can come: nothing did,
  // neither to the handle nor into the abandoned buffer.
  ASSERT_TRUE(zaz_wininet_testing::WaitInternalThreadEnded(20000));
  EXPECT_EQ(recorder.Events(request).size(), closedAt);
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 'S'));
  EXPECT_EQ(ib.dwBufferLength, sizeof buffer);
}

TEST(Lifecycle, ClosingTheInternetHandleClosesItsChildren) {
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
    ASSERT_TRUE(recorder.WaitCount(h, INTERNET_STATUS_HANDLE_CLOSING, 1));
  }
  const std::vector<Event> all = recorder.All();
  std::vector<std::pair<HINTERNET, DWORD>> closing;
  for (const Event& e : all) {
    if (e.status != INTERNET_STATUS_HANDLE_CREATED &&
        e.status != INTERNET_STATUS_RESPONSE_RECEIVED) {
      closing.emplace_back(e.handle, e.status);
    }
  }
  const std::vector<std::pair<HINTERNET, DWORD>> expected = {
      {request, INTERNET_STATUS_REQUEST_COMPLETE},  // the send, cancelled
      {request, INTERNET_STATUS_HANDLE_CLOSING},
      {connect, INTERNET_STATUS_HANDLE_CLOSING},
  };
  EXPECT_EQ(closing, expected);
  for (HINTERNET h : {request, connect}) {
    EXPECT_FALSE(InternetCloseHandle(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  gate.Open();

  // The internal thread ends with the last internet handle and comes back
  // with the next one.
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

// A notification running on the internal thread when the handle is closed
// elsewhere is the last but HANDLE_CLOSING, which follows it there.
TEST(Lifecycle, ClosingWhileANotificationRunsDefersHandleClosing) {
  TestServer server;
  server.http().Post("/n", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("body", "text/plain");
  });
  Recorder recorder;
  Gate entered;
  Gate release;
  recorder.SetHook([&](const Event& e) {
    if (e.status == INTERNET_STATUS_RESPONSE_RECEIVED) {
      entered.Open();
      release.Wait();
    }
  });
  Client client(&recorder);
  HINTERNET request = client.Request(server.port(), "POST", "/n");
  ASSERT_FALSE(HttpSendRequestA(request, nullptr, 0, const_cast<char*>("x"), 1));
  ASSERT_TRUE(entered.Wait());  // the internal thread is inside the callback now

  client.CloseNow(request);
  EXPECT_EQ(recorder.Count(request, INTERNET_STATUS_HANDLE_CLOSING), 0u);
  release.Open();
  ASSERT_TRUE(recorder.WaitCount(request, INTERNET_STATUS_HANDLE_CLOSING, 1));
  const std::vector<Event> events = recorder.Events(request);
  EXPECT_EQ(Statuses(events), (std::vector<DWORD>{INTERNET_STATUS_RESPONSE_RECEIVED,
                                                  INTERNET_STATUS_HANDLE_CLOSING}));
  EXPECT_NE(events.back().thread, std::this_thread::get_id());
}

TEST(Lifecycle, KeptAliveConnectionIsReusedAndAClosedOneReported) {
  TestServer server;
  server.http().Post("/ka", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("kept", "text/plain");
  });
  server.http().Post("/bye", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Connection", "close");
    res.set_content("closing", "text/plain");
  });
  Recorder recorder;
  Client client(&recorder);
  // A connection and a request handle per run, as the session makes them.
  auto run = [&](const char* path, std::vector<DWORD>* closing) {
    HINTERNET connect = client.Connect(server.port());
    HINTERNET request = client.Open(connect, "POST", path);
    EXPECT_EQ(client.Send(request, "x").dwError, 0u);
    DWORD error = 0;
    client.ReadAll(request, 255, &error);
    EXPECT_EQ(error, 0u);
    client.Close(request);
    client.Close(connect);
    closing->clear();
    for (const Event& e : recorder.Events(request)) {
      if (e.status == INTERNET_STATUS_CLOSING_CONNECTION ||
          e.status == INTERNET_STATUS_CONNECTION_CLOSED ||
          e.status == INTERNET_STATUS_HANDLE_CLOSING) {
        closing->push_back(e.status);
      }
    }
  };
  std::vector<DWORD> closing;
  const std::vector<DWORD> justClosing = {INTERNET_STATUS_HANDLE_CLOSING};
  const std::vector<DWORD> connectionClosed = {INTERNET_STATUS_CLOSING_CONNECTION,
                                               INTERNET_STATUS_CONNECTION_CLOSED,
                                               INTERNET_STATUS_HANDLE_CLOSING};
  run("/ka", &closing);
  EXPECT_EQ(closing, justClosing);
  run("/bye", &closing);
  EXPECT_EQ(closing, connectionClosed);
  run("/ka", &closing);
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].remotePort, seen[1].remotePort);  // one connection for two requests
  EXPECT_NE(seen[1].remotePort, seen[2].remotePort);  // after "close", a new one
}

TEST(Lifecycle, ConnectionsPerServerOption) {
  DWORD value = 0;
  DWORD length = sizeof value;
  ASSERT_TRUE(InternetQueryOptionA(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &value, &length));
  EXPECT_EQ(value, 2u);
  EXPECT_EQ(length, sizeof(DWORD));
  length = 2;
  EXPECT_FALSE(
      InternetQueryOptionA(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &value, &length));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(length, sizeof(DWORD));
  EXPECT_FALSE(InternetSetOptionA(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &value, 2));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_BAD_OPTION_LENGTH));
  EXPECT_FALSE(InternetQueryOptionA(nullptr, 9999, &value, &length));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INVALID_OPTION));

  // With one connection per server, a second request waits for the first
  // and then takes over its connection.
  TestServer server;
  Gate gate;
  server.http().Post("/one", [&](const httplib::Request&, httplib::Response& res) {
    gate.Wait();
    res.set_content("one", "text/plain");
  });
  server.http().Post("/two", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("two", "text/plain");
  });
  DWORD one = 1;
  ASSERT_TRUE(InternetSetOptionA(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &one, sizeof one));
  {
    Recorder recorder;
    Client client(&recorder);
    EXPECT_FALSE(InternetSetOptionA(client.internet(), INTERNET_OPTION_MAX_CONNS_PER_SERVER, &one,
                                    sizeof one));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_TYPE));
    HINTERNET first = client.Request(server.port(), "POST", "/one");
    HINTERNET second = client.Request(server.port(), "POST", "/two");
    for (HINTERNET r : {first, second}) {
      ASSERT_FALSE(HttpSendRequestA(r, nullptr, 0, const_cast<char*>("x"), 1));
      ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    }
    gate.Open();
    DWORD error = 0;
    for (HINTERNET r : {first, second}) {
      INTERNET_ASYNC_RESULT result{};
      ASSERT_TRUE(recorder.WaitCompletion(r, 1, &result));
      EXPECT_EQ(result.dwError, 0u);
      client.ReadAll(r, 255, &error);
      EXPECT_EQ(error, 0u);
    }
  }
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/one");
  EXPECT_EQ(seen[0].remotePort, seen[1].remotePort);
  DWORD two = 2;
  ASSERT_TRUE(InternetSetOptionA(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &two, sizeof two));
}

TEST(Lifecycle, Misuse) {
  Recorder recorder;
  Client client(&recorder);
  HINTERNET internet = client.internet();
  HINTERNET connect = client.Connect(RefusingPort());
  HINTERNET request = client.Open(connect, "POST", "/x");
  char buffer[16];
  INTERNET_BUFFERSA ib{};
  ib.dwStructSize = sizeof ib;
  ib.lpvBuffer = buffer;
  ib.dwBufferLength = sizeof buffer;
  INTERNET_BUFFERSA empty = ib;
  empty.dwBufferLength = 0;
  INTERNET_BUFFERSA badSize = ib;
  badSize.dwStructSize = 12;

  struct Case {
    const char* what;
    std::function<bool()> call;  // true when the call claims success
    DWORD error;
  };
  const Case cases[] = {
      {"connect from a request handle",
       [&] {
         return InternetConnectA(request, "h", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 1) !=
                nullptr;
       },
       ERROR_INTERNET_INCORRECT_HANDLE_TYPE},
      {"open a request on an internet handle",
       [&] {
         return HttpOpenRequestA(internet, "GET", "/", nullptr, nullptr, nullptr, 0, 1) != nullptr;
       },
       ERROR_INTERNET_INCORRECT_HANDLE_TYPE},
      {"send on a connection handle",
       [&] { return HttpSendRequestA(connect, nullptr, 0, nullptr, 0) != FALSE; },
       ERROR_INTERNET_INCORRECT_HANDLE_TYPE},
      {"read before the send", [&] { return InternetReadFileExA(request, &ib, 0, 0) != FALSE; },
       ERROR_INTERNET_INCORRECT_HANDLE_STATE},
      {"read into no room", [&] { return InternetReadFileExA(request, &empty, 0, 0) != FALSE; },
       ERROR_INVALID_PARAMETER},
      {"read with a wrong structure size",
       [&] { return InternetReadFileExA(request, &badSize, 0, 0) != FALSE; },
       ERROR_INVALID_PARAMETER},
      {"connect without a host",
       [&] {
         return InternetConnectA(internet, "", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 1) !=
                nullptr;
       },
       ERROR_INVALID_PARAMETER},
      {"connect for FTP",
       [&] {
         return InternetConnectA(internet, "h", 21, nullptr, nullptr, INTERNET_SERVICE_FTP, 0, 1) !=
                nullptr;
       },
       ERROR_INVALID_PARAMETER},
      {"a verb that would break the request line",
       [&] {
         return HttpOpenRequestA(connect, "GET /x", "/", nullptr, nullptr, nullptr, 0, 1) !=
                nullptr;
       },
       ERROR_INVALID_PARAMETER},
      {"an unknown access type",
       [&] { return InternetOpenA(nullptr, 2, nullptr, nullptr, 0) != nullptr; },
       ERROR_INVALID_PARAMETER},
      {"a handle that never was",
       [&] { return InternetCloseHandle(reinterpret_cast<HINTERNET>(0x7fff0000)) != FALSE; },
       ERROR_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }

  ASSERT_FALSE(HttpSendRequestA(request, nullptr, 0, const_cast<char*>("x"), 1));
  INTERNET_ASYNC_RESULT result{};
  ASSERT_TRUE(recorder.WaitCompletion(request, 1, &result));
  EXPECT_FALSE(HttpSendRequestA(request, nullptr, 0, nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_STATE));

  // The previous callback comes back; a closed handle takes none.
  EXPECT_EQ(InternetSetStatusCallbackA(request, nullptr), &Recorder::Callback);
  EXPECT_EQ(InternetSetStatusCallbackA(request, &Recorder::Callback), nullptr);
  client.Close(request);
  EXPECT_EQ(InternetSetStatusCallbackA(request, &Recorder::Callback),
            INTERNET_INVALID_STATUS_CALLBACK);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
}  // namespace wininet_test
