// Why a run failed, through the C interface: each cause of failure against
// a loopback server that misbehaves on purpose, the bounds that end a run
// that never quite falls silent, and the Start refusals that must send
// nothing at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ZAZadIve_c.h"
#include "common/ProcessTag.h"
#include "common/ScriptedServer.h"
#include "common/TestSocket.h"
#include "tools/frames/Frames.h"

namespace {

using std::chrono::milliseconds;
using testserver::Connection;
using testserver::Request;
using testserver::ScriptedServer;

constexpr auto kDeadline = std::chrono::seconds(30);  // generous: the waits end on events
const char kApp[] = "failtest";

// What a task's run ended with, and the failure the sink found while the
// status was being reported.
struct RunEnd {
  int32_t nCode = 0;  // the status; 0: the complete last part
  std::string strText;
  zaz_failure failure = {};
  int nLastFailureRc = ZAZ_E_FAILED;
};

class Ends {
 public:
  void Add(int32_t nTaskId, RunEnd end) {
    {
      std::lock_guard<std::mutex> lock(m_mx);
      m_ends[nTaskId].push_back(end);
    }
    m_cv.notify_all();
  }
  bool Wait(int32_t nTaskId, size_t n) {
    std::unique_lock<std::mutex> lock(m_mx);
    return m_cv.wait_for(lock, kDeadline, [&] { return m_ends[nTaskId].size() >= n; });
  }
  std::vector<RunEnd> Of(int32_t nTaskId) {
    std::lock_guard<std::mutex> lock(m_mx);
    return m_ends[nTaskId];
  }

 private:
  std::mutex m_mx;
  std::condition_variable m_cv;
  std::map<int32_t, std::vector<RunEnd>> m_ends;
};

RunEnd EndNow(int32_t nTaskId, int32_t nCode, std::string strText) {
  RunEnd end;
  end.nCode = nCode;
  end.strText = std::move(strText);
  end.nLastFailureRc = zaz_task_last_failure(nTaskId, &end.failure);
  return end;
}

void ZAZ_CALL OnResult(void* pUser, int32_t nTaskId, int32_t, int32_t, int32_t bComplete) {
  if (bComplete) static_cast<Ends*>(pUser)->Add(nTaskId, EndNow(nTaskId, 0, std::string()));
}

void ZAZ_CALL OnStatus(void* pUser, int32_t nTaskId, int32_t nCode, const char* pText,
                       size_t nLength) {
  static_cast<Ends*>(pUser)->Add(nTaskId, EndNow(nTaskId, nCode, std::string(pText, nLength)));
}

std::string Head(const std::string& strStatus, const std::string& strHeaders = "") {
  return "HTTP/1.1 " + strStatus + "\r\n" + strHeaders + "\r\n";
}

// A head that leaves the body's end to the close of the connection.
std::string HeadUntilClose() { return Head("200 OK", "Connection: close\r\n"); }

std::string Part(long nSeqNo, long nTotalNo, qkframes::Check check = qkframes::Check::kGood) {
  return qkframes::OkFrame("part " + std::to_string(nSeqNo), qkframes::Encoding::kText,
                           qkframes::HeaderLines().SeqNo(nSeqNo).TotalNo(nTotalNo), check);
}

// Bytes one at a time, that far apart, for as long as the client reads.
void Drip(Connection& c, milliseconds gap) {
  c.Send(Head("200 OK", "Content-Length: 100000\r\n"));
  while (c.Pause(gap) && c.Send(" ")) {
  }
}

class FailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int s_nSerial = 0;
    m_dir = std::filesystem::temp_directory_path() /
            ("zazfail-" + ProcessTag() + "-" + std::to_string(s_nSerial++));
    std::filesystem::remove_all(m_dir);
    ASSERT_EQ(zaz_init(nullptr, m_dir.string().c_str(), kApp, ""), ZAZ_OK);
    ASSERT_EQ(zaz_add_sink(OnResult, OnStatus, &m_ends, &m_nSinkId), ZAZ_OK);
  }
  void TearDown() override {
    zaz_disconnect();
    zaz_fini();
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }

  // A once task with module, command and body, set up further by `setup`.
  zaz_task* NewTask(const std::function<void(zaz_task*)>& setup = {}) {
    zaz_task* pTask = nullptr;
    EXPECT_EQ(zaz_task_create(&pTask), ZAZ_OK);
    EXPECT_EQ(zaz_task_set_module(pTask, "mod"), ZAZ_OK);
    EXPECT_EQ(zaz_task_set_command(pTask, "cmd"), ZAZ_OK);
    EXPECT_EQ(zaz_task_set_body(pTask, "x", 1), ZAZ_OK);
    if (setup) setup(pTask);
    return pTask;
  }
  static int32_t IdOf(zaz_task* pTask) {
    int32_t nId = 0;
    EXPECT_EQ(zaz_task_get_id(pTask, &nId), ZAZ_OK);
    return nId;
  }
  // Starts the task and waits for the end of its run. (An id is an address
  // in the DLL, which a later task may take again: ends are counted on.)
  RunEnd RunToEnd(zaz_task* pTask) {
    const int32_t nId = IdOf(pTask);
    const size_t nBefore = m_ends.Of(nId).size();
    EXPECT_EQ(zaz_task_start(pTask), ZAZ_OK);
    if (!m_ends.Wait(nId, nBefore + 1)) return RunEnd();
    return m_ends.Of(nId)[nBefore];
  }

  std::filesystem::path m_dir;
  Ends m_ends;
  int32_t m_nSinkId = 0;
};

// Each cause reaches the sink as the fixed status text it always had, and
// zaz_task_last_failure tells it apart, already inside the status call.
TEST_F(FailureTest, EachCauseHasItsClassBesideTheFixedText) {
  testsocket::Library sockets;
  int nClosedPort = 0;
  // Bound and never listening: connections to it are refused.
  const testsocket::Handle hClosed = testsocket::BindLoopback(false, &nClosedPort);
  ASSERT_NE(hClosed, testsocket::kNone);
  const std::string closed = "127.0.0.1:" + std::to_string(nClosedPort);

  struct Case {
    const char* pszName;
    ScriptedServer::RequestScript script;  // null: the server is `server`
    std::string server;
    std::function<void(zaz_task*)> setup;
    int32_t nStatus;
    const char* pszText;
    int32_t nKind, nCode, nPart, nTotal;
  };
  const auto timeout = [](int32_t nMs) {
    return [nMs](zaz_task* pTask) { EXPECT_EQ(zaz_task_set_timeout(pTask, nMs), ZAZ_OK); };
  };
  const Case cases[] = {
      {"a closed port", nullptr, closed, nullptr, 500, "Unkown Error!", ZAZ_FAIL_REFUSED, 12029, 0,
       0},
      {"a name that cannot resolve", nullptr, "nohost.invalid", nullptr, 500, "Unkown Error!",
       ZAZ_FAIL_UNKNOWN_HOST, 12007, 0, 0},
      {"HTTP 500 without QK_Error",
       [](const Request&, Connection& c) {
         c.Send(Head("500 Internal Server Error", "Content-Length: 0\r\n"));
       },
       "", nullptr, 500, "Unkown Error!", ZAZ_FAIL_HTTP_STATUS, 500, 0, 0},
      {"HTTP 503 with QK_Error",
       [](const Request&, Connection& c) {
         c.Send(Head("503 Busy", "QK_Error: try later\r\nContent-Length: 0\r\n"));
       },
       "", nullptr, 500, "try later", ZAZ_FAIL_HTTP_STATUS, 503, 0, 0},
      {"a server error frame",
       [](const Request&, Connection& c) {
         c.Send(HeadUntilClose() + qkframes::ErrorFrame("no such shop", {}, 403));
       },
       "", nullptr, 500, "no such shop", ZAZ_FAIL_SERVER_STATUS, 403, 0, 0},
      {"an answer cut after part 2 of 3",
       [](const Request&, Connection& c) { c.Send(HeadUntilClose() + Part(1, 3) + Part(2, 3)); },
       "", nullptr, 500, "Parse Data Error!", ZAZ_FAIL_CUT, 0, 2, 3},
      {"an answer cut inside a frame",
       [](const Request&, Connection& c) {
         const std::string second = Part(2, 3);
         c.Send(HeadUntilClose() + Part(1, 3) + second.substr(0, second.size() / 2));
       },
       "", nullptr, 500, "Parse Data Error!", ZAZ_FAIL_CUT, 0, 1, 3},
      {"a damaged frame",
       [](const Request&, Connection& c) {
         c.Send(HeadUntilClose() + Part(1, 2) + Part(2, 2, qkframes::Check::kBad));
       },
       "", nullptr, 500, "Parse Data Error!", ZAZ_FAIL_DAMAGED, 0, 0, 0},
      // Long enough that WinInet's own receive bound comes before the head's.
      {"a head held back", [](const Request&, Connection& c) { c.Pause(std::chrono::minutes(1)); },
       "", timeout(1500), 500, "Unkown Error!", ZAZ_FAIL_SILENCE_TIMEOUT, 12002, 0, 0},
      {"silence after the head",
       [](const Request&, Connection& c) {
         if (c.Send(Head("200 OK", "Content-Length: 100\r\n"))) c.Pause(std::chrono::minutes(1));
       },
       "", timeout(500), 500, "Unkown Error!", ZAZ_FAIL_SILENCE_TIMEOUT, 12002, 0, 0},
      {"a head that never ends",
       [](const Request&, Connection& c) {
         c.Send("HTTP/1.1 200 OK\r\n");
         for (int n = 0; c.Pause(milliseconds(50)) &&
                         c.Send("X-Filler-" + std::to_string(n) + ": never done\r\n");
              ++n) {
         }
       },
       "", timeout(800), 500, "Unkown Error!", ZAZ_FAIL_HEAD_TIMEOUT, 0, 0, 0},
      {"a drip slower than the progress bound",
       [](const Request&, Connection& c) { Drip(c, milliseconds(300)); }, "",
       [](zaz_task* pTask) {
         EXPECT_EQ(zaz_task_set_timeout(pTask, 2000), ZAZ_OK);
         EXPECT_EQ(zaz_task_set_min_speed(pTask, 100, 1), ZAZ_OK);
       },
       500, "Unkown Error!", ZAZ_FAIL_TOO_SLOW, 0, 0, 0},
      {"a drip past the whole-run deadline",
       [](const Request&, Connection& c) { Drip(c, milliseconds(100)); }, "",
       [](zaz_task* pTask) {
         EXPECT_EQ(zaz_task_set_timeout(pTask, 2000), ZAZ_OK);
         EXPECT_EQ(zaz_task_set_run_deadline(pTask, 1500), ZAZ_OK);
       },
       500, "Unkown Error!", ZAZ_FAIL_RUN_TIMEOUT, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    std::unique_ptr<ScriptedServer> pServer;
    std::string server = c.server;
    if (c.script) {
      pServer = std::make_unique<ScriptedServer>(c.script);
      server = pServer->Address();
    }
    ASSERT_EQ(zaz_connect(server.c_str(), "cookie"), ZAZ_OK);
    zaz_task* pTask = NewTask(c.setup);
    const RunEnd end = RunToEnd(pTask);
    EXPECT_EQ(end.nCode, c.nStatus);
    EXPECT_EQ(end.strText, c.pszText);
    ASSERT_EQ(end.nLastFailureRc, ZAZ_OK);
    EXPECT_EQ(end.failure.kind, c.nKind)
        << zaz_failure_name(end.failure.kind) << ": " << end.failure.text;
    EXPECT_EQ(end.failure.code, c.nCode);
    EXPECT_EQ(end.failure.part, c.nPart);
    EXPECT_EQ(end.failure.total, c.nTotal);
    EXPECT_NE(end.failure.text[0], '\0');
    // Kept after the report, until the next run starts.
    zaz_failure later = {};
    ASSERT_EQ(zaz_task_last_failure(IdOf(pTask), &later), ZAZ_OK);
    EXPECT_EQ(later.kind, c.nKind);
    EXPECT_EQ(zaz_task_release(pTask), ZAZ_OK);
  }
  testsocket::Close(hClosed);
}

// A head of 100,000 lines at once: refused as too large, cut off by its
// deadline while WinInet is still taking it in, or taken, and then its one
// byte of body is no part; ended with one status either way, long before
// anyone could read all its lines one by one.
TEST_F(FailureTest, AHeaderFloodEndsInOneStatus) {
  ScriptedServer server([](const Request&, Connection& c) {
    std::string head = "HTTP/1.1 200 OK\r\n";
    for (int n = 0; n < 100000; ++n) head += "X-Flood-" + std::to_string(n) + ": 1\r\n";
    c.Send(head + "Content-Length: 1\r\n\r\nx");
  });
  ASSERT_EQ(zaz_connect(server.Address().c_str(), "cookie"), ZAZ_OK);
  zaz_task* pTask = NewTask([](zaz_task* p) { EXPECT_EQ(zaz_task_set_timeout(p, 2000), ZAZ_OK); });
  const RunEnd end = RunToEnd(pTask);
  EXPECT_EQ(end.nCode, 500);
  const int32_t kinds[] = {ZAZ_FAIL_HEAD_TIMEOUT, ZAZ_FAIL_BAD_HEAD, ZAZ_FAIL_CONNECTION,
                           ZAZ_FAIL_CUT};
  EXPECT_NE(std::find(std::begin(kinds), std::end(kinds), end.failure.kind), std::end(kinds))
      << zaz_failure_name(end.failure.kind) << ": " << end.failure.text;
  EXPECT_EQ(m_ends.Of(IdOf(pTask)).size(), 1u);
}

// A run that ends well leaves no failure behind, also after one that failed.
TEST_F(FailureTest, AWholeAnswerClearsTheLastFailure) {
  int nRequest = 0;
  ScriptedServer server([&nRequest](const Request&, Connection& c) {
    if (++nRequest == 1) {
      c.Send(Head("502 Bad Gateway", "Content-Length: 0\r\n"));
    } else {
      c.Send(HeadUntilClose() + Part(1, 1));
    }
  });
  ASSERT_EQ(zaz_connect(server.Address().c_str(), "cookie"), ZAZ_OK);
  zaz_task* pTask = NewTask();
  const int32_t nId = IdOf(pTask);
  zaz_failure before = {};
  ASSERT_EQ(zaz_task_last_failure(nId, &before), ZAZ_OK);
  EXPECT_EQ(before.kind, ZAZ_FAIL_NONE);  // no run yet

  EXPECT_EQ(RunToEnd(pTask).failure.kind, ZAZ_FAIL_HTTP_STATUS);
  const RunEnd second = RunToEnd(pTask);
  EXPECT_EQ(second.nCode, 0);
  EXPECT_EQ(second.failure.kind, ZAZ_FAIL_NONE);
  EXPECT_EQ(second.failure.text[0], '\0');
  EXPECT_EQ(zaz_task_release(pTask), ZAZ_OK);
}

TEST_F(FailureTest, TheFailureCallsRefuseWhatTheyCannotUse) {
  zaz_failure failure = {};
  EXPECT_EQ(zaz_task_last_failure(0, &failure), ZAZ_E_ARG);
  zaz_task* pTask = NewTask();
  EXPECT_EQ(zaz_task_last_failure(IdOf(pTask), nullptr), ZAZ_E_ARG);
  EXPECT_EQ(zaz_task_set_interval(pTask, -5), ZAZ_E_ARG);
  EXPECT_EQ(zaz_task_set_run_deadline(pTask, -1), ZAZ_E_ARG);
  EXPECT_EQ(zaz_task_set_min_speed(pTask, -1, 5), ZAZ_E_ARG);
  EXPECT_EQ(zaz_task_set_min_speed(pTask, 100, -5), ZAZ_E_ARG);
  EXPECT_EQ(zaz_task_set_min_speed(pTask, 0, 0), ZAZ_OK);  // no bound
  const int32_t nId = IdOf(pTask);
  // A released task is gone once the worker has removed it: the run of a
  // task made before (an id is an address, which a new task may take
  // again) and started after the release orders that.
  zaz_task* pFence = NewTask();
  EXPECT_EQ(zaz_task_release(pTask), ZAZ_OK);
  ScriptedServer server(
      [](const Request&, Connection& c) { c.Send(Head("500 Oops", "Content-Length: 0\r\n")); });
  ASSERT_EQ(zaz_connect(server.Address().c_str(), "cookie"), ZAZ_OK);
  RunToEnd(pFence);
  EXPECT_EQ(zaz_task_last_failure(nId, &failure), ZAZ_E_ARG);

  EXPECT_STREQ(zaz_failure_name(ZAZ_FAIL_REFUSED), "refused");
  EXPECT_STREQ(zaz_failure_name(ZAZ_FAIL_HEAD_TIMEOUT), "head time-out");
  EXPECT_STREQ(zaz_failure_name(ZAZ_FAIL_LOCAL), "local");
  EXPECT_STREQ(zaz_failure_name(ZAZ_FAIL_LOCAL + 1), "unknown");
  EXPECT_STREQ(zaz_failure_name(-1), "unknown");
  for (int32_t nKind = ZAZ_FAIL_NONE; nKind <= ZAZ_FAIL_LOCAL; ++nKind)
    EXPECT_STRNE(zaz_failure_name(nKind), "unknown") << nKind;
}

// A released task's handle is refused for good, also once the task's memory
// holds a newer task: each round releases a task, lets the worker destroy it
// (the run of a task made before, started after the release, orders that),
// and makes the next one. Its id is refused too unless a live task has it:
// in the 32-bit build an id is the task's address, which a newer task may
// take; elsewhere ids are counted and never come again here.
TEST_F(FailureTest, ReleasedHandlesAreNeverTakenForNewTasks) {
  ScriptedServer server(
      [](const Request&, Connection& c) { c.Send(Head("500 Oops", "Content-Length: 0\r\n")); });
  ASSERT_EQ(zaz_connect(server.Address().c_str(), "cookie"), ZAZ_OK);
  zaz_task* pFence = NewTask();
  std::set<zaz_task*> handedOut = {pFence};
  std::set<int32_t> idsHandedOut = {IdOf(pFence)};
  std::vector<std::pair<zaz_task*, int32_t>> released;
  constexpr int kRounds = 48;
  for (int nRound = 0; nRound < kRounds; ++nRound) {
    SCOPED_TRACE("round " + std::to_string(nRound));
    zaz_task* pTask = NewTask();
    const int32_t nId = IdOf(pTask);
    EXPECT_TRUE(handedOut.insert(pTask).second) << "a handle handed out again";
    const bool bNewId = idsHandedOut.insert(nId).second;
    if (sizeof(void*) > 4) {
      EXPECT_TRUE(bNewId) << "an id handed out again";
    }
    for (const auto& stale : released) {
      int32_t nStaleId = 0;
      zaz_failure failure = {};
      EXPECT_EQ(zaz_task_get_id(stale.first, &nStaleId), ZAZ_E_ARG);
      EXPECT_EQ(zaz_task_set_command(stale.first, "stale"), ZAZ_E_ARG);
      if (stale.second != nId && stale.second != IdOf(pFence)) {
        EXPECT_EQ(zaz_task_last_failure(stale.second, &failure), ZAZ_E_ARG);
      }
    }
    ASSERT_EQ(zaz_task_release(pTask), ZAZ_OK);
    released.emplace_back(pTask, nId);
    ASSERT_EQ(RunToEnd(pFence).nLastFailureRc, ZAZ_OK) << "the fence's run did not end";
  }
  // The live task never took a stale handle's settings.
  char* pText = nullptr;
  ASSERT_EQ(zaz_task_get_command(pFence, &pText, nullptr), ZAZ_OK);
  EXPECT_STREQ(pText, "cmd");
  zaz_free(pText);
  EXPECT_EQ(zaz_task_release(pFence), ZAZ_OK);
}

// Whatever Start refuses sends nothing, not now and not on the timer: the
// server hears only the periodic task started after them, twice (its start
// and its timer's run, by which time every tick that could have run the
// others has passed).
TEST_F(FailureTest, WhatStartRefusesSendsNothing) {
  ScriptedServer server(
      [](const Request&, Connection& c) { c.Send(Head("500 Oops", "Content-Length: 0\r\n")); });
  ASSERT_EQ(zaz_connect(server.Address().c_str(), "cookie"), ZAZ_OK);
  const auto periodic = [](zaz_task* pTask) {
    EXPECT_EQ(zaz_task_set_run_mode(pTask, ZAZ_RUN_PERIODIC), ZAZ_OK);
  };
  const struct {
    const char* pszName;
    std::function<void(zaz_task*)> setup;
  } cases[] = {
      {"no module", [](zaz_task* p) { EXPECT_EQ(zaz_task_set_module(p, ""), ZAZ_OK); }},
      {"no command", [](zaz_task* p) { EXPECT_EQ(zaz_task_set_command(p, " "), ZAZ_OK); }},
      {"no body", [](zaz_task* p) { EXPECT_EQ(zaz_task_set_body(p, nullptr, 0), ZAZ_OK); }},
      {"periodic without interval", periodic},
      {"periodic with a refused negative interval",
       [&](zaz_task* p) {
         periodic(p);
         EXPECT_EQ(zaz_task_set_interval(p, -5), ZAZ_E_ARG);
       }},
      {"a line break in the module",
       [](zaz_task* p) { EXPECT_EQ(zaz_task_set_module(p, "m\r\nX: y"), ZAZ_OK); }},
      {"a line break in the user id",
       [](zaz_task* p) { EXPECT_EQ(zaz_task_set_user_id(p, "u\nX-Lang: xx"), ZAZ_OK); }},
  };
  std::vector<zaz_task*> refused;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    zaz_task* pTask = NewTask(c.setup);
    EXPECT_EQ(zaz_task_start(pTask), ZAZ_E_REFUSED);
    refused.push_back(pTask);
  }
  zaz_task* pGood = NewTask([&](zaz_task* p) {
    periodic(p);
    EXPECT_EQ(zaz_task_set_interval(p, 1000), ZAZ_OK);
  });
  const int32_t nGood = IdOf(pGood);
  ASSERT_EQ(zaz_task_start(pGood), ZAZ_OK);
  ASSERT_TRUE(m_ends.Wait(nGood, 2));
  EXPECT_EQ(zaz_task_stop(pGood), ZAZ_OK);
  for (zaz_task* pTask : refused) EXPECT_TRUE(m_ends.Of(IdOf(pTask)).empty());
  EXPECT_LE(server.RequestCount(), 3);  // the third may be under way as it stops
  EXPECT_GE(server.RequestCount(), 2);
  const std::vector<RunEnd> good = m_ends.Of(nGood);
  EXPECT_EQ(good[0].failure.kind, ZAZ_FAIL_HTTP_STATUS);
}

}  // namespace
