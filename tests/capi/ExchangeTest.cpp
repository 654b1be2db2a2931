// The last run's HTTP exchange through the C interface: the heads as they
// went out and came in, the cookie masked, kept only when asked for and
// only up to its cap, and there already while the run's status is reported.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ZAZadIve_c.h"
#include "common/ProcessTag.h"
#include "common/ScriptedServer.h"
#include "common/TestSocket.h"
#include "tools/frames/Frames.h"

namespace {

using testserver::Connection;
using testserver::Request;
using testserver::ScriptedServer;

constexpr auto kDeadline = std::chrono::seconds(30);  // generous: the waits end on events
// RunOnce hands this to zaz_connect and the test searches both heads for it, so it has to be a
// text that no head holds by chance.
const char kCookie[] = "c00kie-that-must-stay-secret";

// What zaz_task_last_exchange gave while the run's end was being reported.
struct Seen {
  int nRc = ZAZ_E_FAILED;
  std::string request;
  std::string response;
  // Neither a time nor the -1 that means no head came: -2 fails both checks, so a value never
  // filled in shows.
  int32_t nMsToHead = -2;
};

// Carries each exchange from the callback to the waiting test, keyed by task id. The library is
// started without a window, so callbacks come on its worker thread and the map needs the lock.
class Ends {
 public:
  void Add(int32_t nTaskId) {
    Seen seen;
    char* pRequest = nullptr;
    char* pResponse = nullptr;
    // Asked from inside the callback and before the lock is taken, since the exchange has to be
    // readable while the end is still being reported. The texts are copied because both buffers
    // are freed below.
    seen.nRc = zaz_task_last_exchange(nTaskId, &pRequest, &pResponse, &seen.nMsToHead);
    if (seen.nRc == ZAZ_OK) {
      seen.request = pRequest;
      seen.response = pResponse;
    }
    zaz_free(pRequest);
    zaz_free(pResponse);
    {
      std::lock_guard<std::mutex> lock(m_mx);
      // emplace keeps the first entry for an id: a second report changes nothing until Forget has
      // removed it.
      m_seen.emplace(nTaskId, seen);
    }
    m_cv.notify_all();
  }
  // An id is an address in the DLL, which a later task may take again.
  void Forget(int32_t nTaskId) {
    std::lock_guard<std::mutex> lock(m_mx);
    m_seen.erase(nTaskId);
  }
  bool Wait(int32_t nTaskId, Seen* pSeen) {
    std::unique_lock<std::mutex> lock(m_mx);
    // The predicate is checked before sleeping, so a report that came before the wait is found
    // too. At the deadline *pSeen stays as it was.
    if (!m_cv.wait_for(lock, kDeadline, [&] { return m_seen.count(nTaskId) != 0; })) return false;
    *pSeen = m_seen[nTaskId];
    return true;
  }

 private:
  std::mutex m_mx;
  std::condition_variable m_cv;
  std::map<int32_t, Seen> m_seen;
};

void ZAZ_CALL OnResult(void* pUser, int32_t nTaskId, int32_t, int32_t, int32_t bComplete) {
  if (bComplete) static_cast<Ends*>(pUser)->Add(nTaskId);
}

void ZAZ_CALL OnStatus(void* pUser, int32_t nTaskId, int32_t, const char*, size_t) {
  // Every status counts as an end, unlike a result, which must be complete. A run that fails
  // before any result wakes Wait this way.
  static_cast<Ends*>(pUser)->Add(nTaskId);
}

// The extra headers are empty or whole lines, each with its own CRLF. No Content-Length is sent,
// so the close of the connection marks the end of the body.
std::string WholeAnswer(const std::string& strExtraHeaders) {
  return "HTTP/1.1 200 OK\r\nX-Mark: kept\r\n" + strExtraHeaders + "Connection: close\r\n\r\n" +
         qkframes::OkFrame("part 1", qkframes::Encoding::kText,
                           qkframes::HeaderLines().SeqNo(1).TotalNo(1));
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class ExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int s_nSerial = 0;
    // The process tag separates test processes running at once, the serial the tests within one
    // process.
    m_dir = std::filesystem::temp_directory_path() /
            ("zazexchange-" + ProcessTag() + "-" + std::to_string(s_nSerial++));
    std::filesystem::remove_all(m_dir);
    ASSERT_EQ(zaz_init(nullptr, m_dir.string().c_str(), "exchangetest", ""), ZAZ_OK);
    ASSERT_EQ(zaz_add_sink(OnResult, OnStatus, &m_ends, &m_nSinkId), ZAZ_OK);
  }
  void TearDown() override {
    // The last case of the heads test leaves keeping switched on, so it is switched off here for
    // whatever test follows.
    zaz_set_keep_exchange(0);
    zaz_disconnect();
    zaz_fini();
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }

  // One once run against `server`; what the sink saw of its exchange.
  Seen RunOnce(const std::string& server) {
    EXPECT_EQ(zaz_connect(server.c_str(), kCookie), ZAZ_OK);
    zaz_task* pTask = nullptr;
    EXPECT_EQ(zaz_task_create(&pTask), ZAZ_OK);
    EXPECT_EQ(zaz_task_set_module(pTask, "mod"), ZAZ_OK);
    EXPECT_EQ(zaz_task_set_command(pTask, "cmd"), ZAZ_OK);
    EXPECT_EQ(zaz_task_set_body(pTask, "x", 1), ZAZ_OK);
    EXPECT_EQ(zaz_task_set_timeout(pTask, 5000), ZAZ_OK);
    int32_t nId = 0;
    EXPECT_EQ(zaz_task_get_id(pTask, &nId), ZAZ_OK);
    // Has to stand between learning the id and the start. Without it Wait could return the
    // previous case's exchange under a reused id; after the start it could erase the report of a
    // quick run.
    m_ends.Forget(nId);
    EXPECT_EQ(zaz_task_start(pTask), ZAZ_OK);
    Seen seen;
    EXPECT_TRUE(m_ends.Wait(nId, &seen));
    EXPECT_EQ(zaz_task_release(pTask), ZAZ_OK);
    return seen;
  }

  std::filesystem::path m_dir;
  Ends m_ends;
  int32_t m_nSinkId = 0;
};

TEST_F(ExchangeTest, HeadsAsSentAndReceivedWithTheCookieMasked) {
  testsocket::Library sockets;
  int nClosedPort = 0;
  // Kept bound until the last case is over, so that no other server can take the port meanwhile.
  const testsocket::Handle hClosed = testsocket::BindLoopback(false, &nClosedPort);
  ASSERT_NE(hClosed, testsocket::kNone);
  const std::string closed = "127.0.0.1:" + std::to_string(nClosedPort);
  // Many lines: WinInet may shorten a single long one.
  std::string filler;
  // Each line has 1014 or 1015 bytes, so 80 of them make 81190, above the 65536 the head may have.
  for (int n = 0; n < 80; ++n)
    filler += "X-Filler-" + std::to_string(n) + ": " + std::string(1000, 'f') + "\r\n";

  const struct {
    const char* pszName;
    bool bKeep;
    ScriptedServer::RequestScript script;  // null: the closed port
    bool bHead;                            // a head came
    const char* pszResponseStart;
    const char* pszResponseHas;
  } cases[] = {
      {"a whole answer", true, [](const Request&, Connection& c) { c.Send(WholeAnswer("")); }, true,
       "HTTP/1.1 200 OK\r\n", "X-Mark: kept\r\n"},
      {"an HTTP failure", true,
       [](const Request&, Connection& c) {
         c.Send("HTTP/1.1 503 Busy\r\nQK_Error: later\r\nContent-Length: 0\r\n\r\n");
       },
       true, "HTTP/1.1 503 Busy\r\n", "QK_Error: later\r\n"},
      {"a head above the cap", true,
       [&filler](const Request&, Connection& c) { c.Send(WholeAnswer(filler)); }, true,
       "HTTP/1.1 200 OK\r\n(a head longer than 65536 bytes, not kept)\r\n\r\n", ""},
      {"heads not asked for", false, [](const Request&, Connection& c) { c.Send(WholeAnswer("")); },
       true, "", ""},
      {"no head at all", true, nullptr, false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    ASSERT_EQ(zaz_set_keep_exchange(c.bKeep ? 1 : 0), ZAZ_OK);
    std::unique_ptr<ScriptedServer> pServer;
    if (c.script) pServer = std::make_unique<ScriptedServer>(c.script);
    const Seen seen = RunOnce(pServer ? pServer->Address() : closed);
    // ZAZ_OK is expected in all cases: a head not kept or never received is an empty text, not an
    // error.
    ASSERT_EQ(seen.nRc, ZAZ_OK);
    EXPECT_FALSE(Has(seen.request, kCookie));
    EXPECT_FALSE(Has(seen.response, kCookie));
    // The time to the head does not depend on keeping: "heads not asked for" expects empty texts
    // but still a time of 0 or more.
    if (c.bHead) {
      EXPECT_GE(seen.nMsToHead, 0);
    } else {
      EXPECT_EQ(seen.nMsToHead, -1);
    }
    if (!c.bKeep || !c.bHead) {
      EXPECT_EQ(seen.request, "");
      EXPECT_EQ(seen.response, "");
      continue;
    }
    // rfind from position 0 can match only at the very start, which makes it a starts-with test.
    EXPECT_EQ(seen.request.rfind("POST /", 0), 0u) << seen.request;
    EXPECT_TRUE(Has(seen.request, "QK-COOKIE: ***\r\n")) << seen.request;
    EXPECT_TRUE(Has(seen.request, "\r\nHost: 127.0.0.1")) << seen.request;
    EXPECT_TRUE(Has(seen.request, "\r\nContent-Length: ")) << seen.request;
    EXPECT_EQ(seen.response.rfind(c.pszResponseStart, 0), 0u) << seen.response.substr(0, 200);
    EXPECT_TRUE(Has(seen.response, c.pszResponseHas)) << seen.response.substr(0, 200);
    // 64 * 1024 is the cap of 65536. The head above it passes because only its status line and a
    // short note are kept.
    EXPECT_LE(seen.response.size(), 64u * 1024);
    for (const std::string* pHead : {&seen.request, &seen.response}) {
      // The blank line that closes a head is part of the text, also where the note replaces the
      // headers.
      EXPECT_EQ(pHead->substr(pHead->size() - 4), "\r\n\r\n");
    }
  }
  testsocket::Close(hClosed);
}

TEST_F(ExchangeTest, RefusesWhatItCannotAnswer) {
  char* pRequest = nullptr;
  char* pResponse = nullptr;
  int32_t nMs = 0;
  // No task has been created yet, so the id is unknown. The outputs are still null afterwards and
  // there is nothing to free.
  EXPECT_EQ(zaz_task_last_exchange(12345, &pRequest, &pResponse, &nMs), ZAZ_E_ARG);
  EXPECT_EQ(pRequest, nullptr);
  EXPECT_EQ(pResponse, nullptr);

  zaz_task* pTask = nullptr;
  ASSERT_EQ(zaz_task_create(&pTask), ZAZ_OK);
  int32_t nId = 0;
  ASSERT_EQ(zaz_task_get_id(pTask, &nId), ZAZ_OK);
  // The id is valid here, so each refusal comes from the one null pointer in the call.
  EXPECT_EQ(zaz_task_last_exchange(nId, nullptr, &pResponse, &nMs), ZAZ_E_ARG);
  EXPECT_EQ(zaz_task_last_exchange(nId, &pRequest, nullptr, &nMs), ZAZ_E_ARG);
  EXPECT_EQ(zaz_task_last_exchange(nId, &pRequest, &pResponse, nullptr), ZAZ_E_ARG);
  // A task that never ran has an empty exchange.
  ASSERT_EQ(zaz_task_last_exchange(nId, &pRequest, &pResponse, &nMs), ZAZ_OK);
  // Empty strings and not null: the caller can read them without a check, and frees them like full
  // ones.
  EXPECT_STREQ(pRequest, "");
  EXPECT_STREQ(pResponse, "");
  EXPECT_EQ(nMs, -1);
  zaz_free(pRequest);
  zaz_free(pResponse);
  EXPECT_EQ(zaz_task_release(pTask), ZAZ_OK);
}

}  // namespace
