// The time-out options: where they are set, what a handle inherits, and
// what a receive time-out ends.
#include <WinInetTesting.h>
#include <gtest/gtest.h>
#include <wininet.h>

#include <string>

#include "WinInetTestSupport.h"

namespace wininet_test {
namespace {

// A null handle asks for the process-wide value. A failed query records a test failure yet still
// returns a value, which starts at 0, a number no expectation here looks for.
DWORD Query(HINTERNET h, DWORD option) {
  DWORD value = 0;
  DWORD length = sizeof value;
  EXPECT_TRUE(InternetQueryOptionA(h, option, &value, &length)) << GetLastError();
  return value;
}

// Hands the outcome back instead of expecting success, because the tests need both: settings that
// must be taken, and a 0 that must be refused.
bool Set(HINTERNET h, DWORD option, DWORD value) {
  return InternetSetOptionA(h, option, &value, sizeof value) != FALSE;
}

const DWORD kOptions[] = {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                          INTERNET_OPTION_RECEIVE_TIMEOUT};

// Each level gets its own number, 1111 for the process, then 2222, 3333 and 4444 down to the
// request, so a value taken from the wrong level shows in the failure.
TEST(Timeouts, SetOnEveryKindOfHandleAndInheritedAtCreation) {
  struct Default {
    DWORD option;
    DWORD value;
  };
  // Holds only while the process-wide values are untouched, so it runs ahead of the loop below,
  // which puts back what it changes.
  for (const Default& d : {Default{INTERNET_OPTION_CONNECT_TIMEOUT, 60000},
                           Default{INTERNET_OPTION_SEND_TIMEOUT, 30000},
                           Default{INTERNET_OPTION_RECEIVE_TIMEOUT, 30000}}) {
    EXPECT_EQ(Query(nullptr, d.option), d.value) << d.option;
  }
  for (DWORD option : kOptions) {
    SCOPED_TRACE(option);
    const DWORD processWide = Query(nullptr, option);
    ASSERT_TRUE(Set(nullptr, option, 1111));
    Recorder recorder;
    Client client(&recorder);
    EXPECT_EQ(Query(client.internet(), option), 1111u);
    ASSERT_TRUE(Set(client.internet(), option, 2222));
    HINTERNET connect = client.Connect(RefusingPort());
    EXPECT_EQ(Query(connect, option), 2222u);
    ASSERT_TRUE(Set(connect, option, 3333));
    HINTERNET request = client.Open(connect, "GET", "/");
    EXPECT_EQ(Query(request, option), 3333u);
    ASSERT_TRUE(Set(request, option, 4444));
    // A child's value is its own once it is made.
    EXPECT_EQ(Query(connect, option), 3333u);
    EXPECT_EQ(Query(client.internet(), option), 2222u);
    EXPECT_EQ(Query(nullptr, option), 1111u);
    zaz_wininet_testing::RequestSettings settings{};
    ASSERT_TRUE(zaz_wininet_testing::GetRequestSettings(request, &settings));
    const DWORD seen = option == INTERNET_OPTION_CONNECT_TIMEOUT ? settings.connectTimeoutMs
                       : option == INTERNET_OPTION_SEND_TIMEOUT  ? settings.sendTimeoutMs
                                                                 : settings.receiveTimeoutMs;
    EXPECT_EQ(seen, 4444u);
    // Zero is refused, and the last error has to be read before another call can replace it.
    EXPECT_FALSE(Set(request, option, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Close returns after HANDLE_CLOSING, so the query below meets a handle that is already gone.
    client.Close(request);
    DWORD value = 0;
    DWORD length = sizeof value;
    EXPECT_FALSE(InternetQueryOptionA(request, option, &value, &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Handles made by later tests would otherwise inherit 1111.
    ASSERT_TRUE(Set(nullptr, option, processWide));
  }
}

// A server that answers nothing, or stops in the middle of the body, runs
// into the receive time-out of whatever waits for it.
TEST(Timeouts, ReceiveTimeoutEndsWhatWaits) {
  // Names the call that is waiting when the 100 ms run out: the send for the response head, or a
  // read or a data query for the body after its first ten bytes.
  enum class Wait { kSend, kRead, kQuery };
  struct Case {
    const char* name;
    Wait wait;
  };
  const Case cases[] = {{"send", Wait::kSend}, {"read", Wait::kRead}, {"query", Wait::kQuery}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared ahead of the server, recorder and client, so it is destroyed after them; the
    // handlers use it until the server has stopped.
    Gate gate;
    TestServer server;
    server.http().Post("/silent", [&](const httplib::Request&, httplib::Response& res) {
      gate.Wait();
      res.set_content("late", "text/plain");
    });
    server.http().Post("/stalls", [&](const httplib::Request&, httplib::Response& res) {
      // The provider is called again with the offset moved on by what it wrote: at 0 it sends ten
      // bytes, at 10 it blocks on the gate, and false then breaks off the body.
      res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
        if (offset == 0) return sink.write("0123456789", 10);
        gate.Wait();
        return false;
      });
    });
    Recorder recorder;
    Client client(&recorder);
    HINTERNET request =
        client.Request(server.port(), "POST", c.wait == Wait::kSend ? "/silent" : "/stalls");
    // 100 ms lies far under the 20 s of kDeadline, so the layer's time-out comes before the gate
    // or the recorder gives up.
    ASSERT_TRUE(Set(request, INTERNET_OPTION_RECEIVE_TIMEOUT, 100));
    INTERNET_ASYNC_RESULT result = client.Send(request, "x");
    if (c.wait == Wait::kSend) {
      EXPECT_EQ(result.dwResult, static_cast<DWORD_PTR>(FALSE));
      EXPECT_EQ(result.dwError, static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
    } else {
      ASSERT_EQ(result.dwError, 0u);
      ReadResult first = client.Read(request, 10);
      ASSERT_TRUE(first.ok);
      EXPECT_EQ(first.bytes, "0123456789");
      if (c.wait == Wait::kRead) {
        ReadResult r = client.Read(request, 255);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.pending);
        EXPECT_EQ(r.error, static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
      } else {
        DWORD available = 0;
        // The first read may itself have completed through REQUEST_COMPLETE.
        const size_t before = recorder.Count(request, INTERNET_STATUS_REQUEST_COMPLETE);
        ASSERT_FALSE(InternetQueryDataAvailable(request, &available, 0, 0));
        ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
        ASSERT_TRUE(recorder.WaitCompletion(request, before + 1, &result));
        EXPECT_EQ(result.dwResult, static_cast<DWORD_PTR>(FALSE));
        EXPECT_EQ(result.dwError, static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
      }
      // The transfer is over: every later read says why.
      ReadResult after = client.Read(request, 255);
      EXPECT_FALSE(after.ok);
      EXPECT_FALSE(after.pending);
      EXPECT_EQ(after.error, static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
    }
    // Lets the handler return; otherwise stopping the server would wait for the gate's 20 s to
    // pass.
    gate.Open();
  }
}

// A short wait that begins while a long one is under way ends at its own
// time-out, not at the long one's.
TEST(Timeouts, AShortWaitBegunBesideALongOneEndsOnTime) {
  Gate gate;
  Gate arrived;
  TestServer server;
  server.http().Post("/silent", [&](const httplib::Request&, httplib::Response& res) {
    arrived.Open();
    gate.Wait();
    res.set_content("late", "text/plain");
  });
  Recorder recorder;
  Client client(&recorder);
  // The quick request takes its time-out from its parent, so that nothing
  // but its own wait tells the layer about it.
  ASSERT_TRUE(Set(client.internet(), INTERNET_OPTION_RECEIVE_TIMEOUT, 100));
  HINTERNET slow = client.Request(server.port(), "POST", "/silent");
  // Ten minutes, far beyond the 20 s deadline, in place of the inherited 100 ms; it is set before
  // the send so that the wait starts with it.
  ASSERT_TRUE(Set(slow, INTERNET_OPTION_RECEIVE_TIMEOUT, 600000));
  // Called directly because Client::Send would block until the completion. The body is a literal,
  // so it stays valid while the request runs.
  EXPECT_FALSE(HttpSendRequestA(slow, nullptr, 0, const_cast<char*>("x"), 1));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_TRUE(arrived.Wait());  // the long wait's deadline has been taken

  HINTERNET quick = client.Request(server.port(), "POST", "/silent");
  // If the layer slept until the slow request's deadline, Send would give up after 20 s and return
  // its preset ERROR_INTERNET_INTERNAL_ERROR, which fails the checks below.
  const INTERNET_ASYNC_RESULT result = client.Send(quick, "x");
  EXPECT_EQ(result.dwResult, static_cast<DWORD_PTR>(FALSE));
  EXPECT_EQ(result.dwError, static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
  EXPECT_EQ(recorder.Count(slow, INTERNET_STATUS_REQUEST_COMPLETE), 0u);
  gate.Open();
}

// A receive time-out shortened on a request whose wait is under way ends
// that wait, counted from its start; a long wait beside it goes on.
TEST(Timeouts, AReceiveTimeoutShortenedDuringAWaitEndsIt) {
  Gate gate;
  Gate arrived;
  TestServer server;
  server.http().Post("/silent", [&](const httplib::Request&, httplib::Response& res) {
    arrived.Open();
    gate.Wait();
    res.set_content("late", "text/plain");
  });
  Recorder recorder;
  Client client(&recorder);
  HINTERNET other = client.Request(server.port(), "POST", "/silent");
  HINTERNET request = client.Request(server.port(), "POST", "/silent");
  for (HINTERNET h : {other, request}) {
    ASSERT_TRUE(Set(h, INTERNET_OPTION_RECEIVE_TIMEOUT, 600000));
    EXPECT_FALSE(HttpSendRequestA(h, nullptr, 0, const_cast<char*>("x"), 1));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  }
  ASSERT_TRUE(arrived.Wait());

  // Only this request goes from 600000 to 100; the other keeps its ten minutes and so must still
  // have no completion at the end.
  ASSERT_TRUE(Set(request, INTERNET_OPTION_RECEIVE_TIMEOUT, 100));
  INTERNET_ASYNC_RESULT result{};
  ASSERT_TRUE(recorder.WaitCompletion(request, 1, &result));
  EXPECT_EQ(result.dwResult, static_cast<DWORD_PTR>(FALSE));
  EXPECT_EQ(result.dwError, static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
  EXPECT_EQ(recorder.Count(other, INTERNET_STATUS_REQUEST_COMPLETE), 0u);
  gate.Open();
}

TEST(Timeouts, BlockingSendTimesOut) {
  Gate gate;
  TestServer server;
  server.http().Post("/silent", [&](const httplib::Request&, httplib::Response& res) {
    gate.Wait();
    res.set_content("late", "text/plain");
  });
  Recorder recorder;
  // Flags of 0 leave out INTERNET_FLAG_ASYNC, so the send returns only when it is over and gives
  // its error through GetLastError. Client::Send does not fit here, as it expects ERROR_IO_PENDING
  // and a completion.
  Client client(&recorder, 0);
  HINTERNET request = client.Request(server.port(), "POST", "/silent");
  ASSERT_TRUE(Set(request, INTERNET_OPTION_RECEIVE_TIMEOUT, 100));
  EXPECT_FALSE(HttpSendRequestA(request, nullptr, 0, const_cast<char*>("x"), 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
  gate.Open();
}

}  // namespace
}  // namespace wininet_test
