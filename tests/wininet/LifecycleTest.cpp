// Handles over time: a notification running while its handle closes,
// connections kept alive and their limit, misuse.
#include <gtest/gtest.h>
#include <wininet.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "WinInetTestSupport.h"

namespace wininet_test {
namespace {

// A notification running on the internal thread when the handle is closed
// elsewhere holds HANDLE_CLOSING back until it returns.
TEST(Lifecycle, ClosingWhileANotificationRunsDefersHandleClosing) {
  TestServer server;
  server.http().Post("/n", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("body", "text/plain");
  });
  Recorder recorder;
  Gate entered;
  Gate release;
  // The hook runs inside the status callback, so waiting on release keeps the internal thread in
  // the middle of a notification for as long as the test needs.
  recorder.SetHook([&](const Event& e) {
    if (e.status == INTERNET_STATUS_RESPONSE_RECEIVED) {
      entered.Open();
      release.Wait();
    }
  });
  Client client(&recorder);
  HINTERNET request = client.Request(server.port(), "POST", "/n");
  // Sent directly because client.Send hands back the result of the completion, and the hook would
  // hold that completion up. The body is a string literal, so it stays valid however long the send
  // takes.
  ASSERT_FALSE(HttpSendRequestA(request, nullptr, 0, const_cast<char*>("x"), 1));
  ASSERT_TRUE(entered.Wait());  // the internal thread is inside the callback now

  client.CloseNow(request);
  // This count has to be taken before release opens. Afterwards the internal thread is free to
  // deliver HANDLE_CLOSING at any moment, and zero would no longer be certain.
  EXPECT_EQ(recorder.Count(request, INTERNET_STATUS_HANDLE_CLOSING), 0u);
  release.Open();
  ASSERT_TRUE(recorder.WaitCount(request, INTERNET_STATUS_HANDLE_CLOSING, 1));
  // What was under way when the handle closed still comes, before it.
  const std::vector<Event> events = recorder.Events(request);
  ASSERT_GE(events.size(), 2u);
  EXPECT_NE(
      std::find_if(events.begin(), events.end(),
                   [](const Event& e) { return e.status == INTERNET_STATUS_RESPONSE_RECEIVED; }),
      events.end());
  // HANDLE_CLOSING has to be the last event, since a program may free what belongs to the handle
  // once it has seen it.
  EXPECT_EQ(events.back().status, static_cast<DWORD>(INTERNET_STATUS_HANDLE_CLOSING));
  EXPECT_EQ(recorder.Count(request, INTERNET_STATUS_HANDLE_CLOSING), 1u);
  // The close was called on this thread, yet its notification comes from another one: the close
  // was deferred, not carried out inside CloseNow.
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
    // The body is read to its end before the handles close. A connection with an unread rest of an
    // answer could not serve the next run.
    client.ReadAll(request, 255, &error);
    EXPECT_EQ(error, 0u);
    client.Close(request);
    client.Close(connect);
    closing->clear();
    // The events are filtered only after the request is closed, because both expected lists end
    // with its HANDLE_CLOSING. Other notifications are left out, so the lists compare exactly and
    // in order.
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
  // The end of the connection is reported on the request whose answer ended it, and before that
  // request's own HANDLE_CLOSING.
  const std::vector<DWORD> connectionClosed = {INTERNET_STATUS_CLOSING_CONNECTION,
                                               INTERNET_STATUS_CONNECTION_CLOSED,
                                               INTERNET_STATUS_HANDLE_CLOSING};
  run("/ka", &closing);
  EXPECT_EQ(closing, justClosing);
  // This run goes out on the connection the first one left. Its answer says close, so the third
  // run must connect anew: the client ports seen are P, P, Q.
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
  // The limit belongs to the process, not to a session, so it is queried with a null handle.
  // Expecting 2 relies on other tests in the same process leaving the limit at that value, as this
  // one does at its end.
  ASSERT_TRUE(InternetQueryOptionA(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &value, &length));
  EXPECT_EQ(value, 2u);
  EXPECT_EQ(length, sizeof(DWORD));
  // Two bytes cannot hold a DWORD. The failed query writes the needed size, 4, back into length,
  // whereas setting with a wrong length below gives ERROR_INTERNET_BAD_OPTION_LENGTH.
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
  // The gate keeps /one unanswered until both requests are sent. Without it, /one could finish
  // first, and /two would reuse the connection without ever having waited for it.
  Gate gate;
  server.http().Post("/one", [&](const httplib::Request&, httplib::Response& res) {
    gate.Wait();
    res.set_content("one", "text/plain");
  });
  server.http().Post("/two", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("two", "text/plain");
  });
  DWORD one = 1;
  // The limit is lowered before either request is sent. With the default of 2, /two could open a
  // connection of its own while /one is held, and the ports compared below would differ.
  ASSERT_TRUE(InternetSetOptionA(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &one, sizeof one));
  {
    // The inner scope ends the client and its handles before the server's record is examined and
    // the limit is put back.
    Recorder recorder;
    Client client(&recorder);
    // The same option with a valid length is refused on a session handle, as it exists only for
    // the whole process.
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
    // The order matters: the first answer is read to its end before the second completion is
    // awaited, because the second request can start only once the first has given up the
    // connection.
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
  // The limit outlives this test's handles, so it is set back to the default for whatever runs
  // next in the process.
  DWORD two = 2;
  ASSERT_TRUE(InternetSetOptionA(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &two, sizeof two));
}

TEST(Lifecycle, Misuse) {
  Recorder recorder;
  Client client(&recorder);
  HINTERNET internet = client.internet();
  // Creating a connection handle does not contact the server, so a port that refuses connections
  // serves for all the checks here. Only the send further down tries to connect.
  HINTERNET connect = client.Connect(RefusingPort());
  HINTERNET request = client.Open(connect, "POST", "/x");
  char buffer[16];
  INTERNET_BUFFERSA ib{};
  ib.dwStructSize = sizeof ib;
  ib.lpvBuffer = buffer;
  ib.dwBufferLength = sizeof buffer;
  // Each bad copy differs from the usable ib in a single field, so the error can be traced to that
  // field.
  INTERNET_BUFFERSA empty = ib;
  empty.dwBufferLength = 0;
  INTERNET_BUFFERSA badSize = ib;
  badSize.dwStructSize = 12;

  struct Case {
    const char* what;
    // The calls are wrapped so that each runs inside the loop, directly before its error is read.
    // Made while the table was being built, they would overwrite one another's last error.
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
  // The request stays unsent throughout the table. The valid buffer therefore fails on the
  // handle's state, while the empty and wrongly sized ones report ERROR_INVALID_PARAMETER on the
  // same handle: the arguments are checked before the state.
  for (const Case& c : cases) {
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }

  // This send is accepted and then fails, as nothing listens on the port. Even so it uses up the
  // handle: the second send is refused at once instead of being queued or retried.
  ASSERT_FALSE(HttpSendRequestA(request, nullptr, 0, const_cast<char*>("x"), 1));
  INTERNET_ASYNC_RESULT result{};
  ASSERT_TRUE(recorder.WaitCompletion(request, 1, &result));
  EXPECT_FALSE(HttpSendRequestA(request, nullptr, 0, nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_STATE));

  // The previous callback comes back; a closed handle takes none.
  EXPECT_EQ(InternetSetStatusCallbackA(request, nullptr), &Recorder::Callback);
  // Null comes back because the call above removed the callback. Setting it again lets the
  // recorder see the notifications of the close that follows.
  EXPECT_EQ(InternetSetStatusCallbackA(request, &Recorder::Callback), nullptr);
  client.Close(request);
  // Null would mean that no callback had been set before, so a failure needs this separate value.
  EXPECT_EQ(InternetSetStatusCallbackA(request, &Recorder::Callback),
            INTERNET_INVALID_STATUS_CALLBACK);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
}  // namespace wininet_test
