#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "outside/WZLog.h"
#include "svc/QKCmdService.h"
#include "svc/SvcTestUtil.h"
#include "task/CmdTask.h"

using DORevEdo::CQKCmdService;
using svctest::Gate;
using svctest::RecordingSink;
using svctest::ScratchDir;

namespace {

class QKCmdServiceTest : public ::testing::Test {
 protected:
  // In a data folder that exists, as zaZadIveInit makes it: a missing one
  // would be reported to the sinks.
  void StartService(const CString& strLang = "") {
    std::filesystem::create_directory(m_dir.Path());
    ASSERT_TRUE(m_service->Init(m_dir.Str(), "app", strLang));
  }

  ScratchDir m_dir;
  std::unique_ptr<CQKCmdService> m_service = std::make_unique<CQKCmdService>();
};

TEST_F(QKCmdServiceTest, InitStoresSettingsAndMakesFolders) {
  const struct {
    const char* pszLang;
    const char* pszStored;
  } cases[] = {{"", "TW"}, {"EN", "EN"}};
  for (const auto& c : cases) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.Path());
    CQKCmdService service;
    ASSERT_TRUE(service.Init(dir.Str(), "app", c.pszLang));
    EXPECT_STREQ(service.GetLang(), c.pszStored);
    EXPECT_STREQ(service.GetDataDir(), dir.Str());
    EXPECT_STREQ(service.GetAppName(), "app");
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "Log"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "app"));
  }
}

// A second Init would start a second timer, queue and worker; it is refused
// and the running service keeps its settings and its worker.
TEST_F(QKCmdServiceTest, SecondInitIsRefusedAndLeavesTheRunningServiceAlone) {
  std::filesystem::create_directory(m_dir.Path());
  StartService("EN");
  ScratchDir other;
  std::filesystem::create_directory(other.Path());
  EXPECT_FALSE(m_service->Init(other.Str(), "other", "FR"));
  EXPECT_STREQ(m_service->GetDataDir(), m_dir.Str());
  EXPECT_STREQ(m_service->GetLang(), "EN");
  EXPECT_FALSE(std::filesystem::exists(other.Path() / "other"));

  RecordingSink sink;
  m_service->AddEventSink(&sink);
  m_service->FireResult(1, 1, 1, 1, FALSE);
  EXPECT_TRUE(sink.WaitForCount(1));
}

TEST_F(QKCmdServiceTest, QueuedDeliveryReachesEachSinkOnceInRegistrationOrder) {
  StartService();
  RecordingSink first, second;
  m_service->AddEventSink(&first);
  m_service->AddEventSink(&second);
  m_service->AddEventSink(&first);  // already there: still one entry
  RecordingSink never;
  m_service->RemoveEventSink(&never);  // never added: changes nothing

  m_service->FireResult(11, 2, 3, 0, FALSE);
  m_service->FireStatus(11, 500, "boom", FALSE);
  ASSERT_TRUE(first.WaitForCount(2));
  ASSERT_TRUE(second.WaitForCount(2));

  const auto a = first.Events();
  const auto b = second.Events();
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_FALSE(a[0].bStatus);
  EXPECT_EQ(a[0].nTaskId, 11);
  EXPECT_EQ(a[0].nA, 2);
  EXPECT_EQ(a[0].nB, 3);
  EXPECT_EQ(a[0].nC, 0);
  EXPECT_TRUE(a[1].bStatus);
  EXPECT_EQ(a[1].nA, 500);
  EXPECT_EQ(a[1].strText, "boom");
  // One worker, queue order: first's result, second's result, first's status...
  EXPECT_LT(a[0].nOrder, b[0].nOrder);
  EXPECT_LT(b[0].nOrder, a[1].nOrder);
  EXPECT_LT(a[1].nOrder, b[1].nOrder);
  EXPECT_NE(a[0].thread, std::this_thread::get_id());
  EXPECT_EQ(a[0].thread, b[1].thread);
}

TEST_F(QKCmdServiceTest, DirectDeliveryRunsOnTheCallingThread) {
  RecordingSink sink;
  m_service->AddEventSink(&sink);
  m_service->FireStatus(5, 304, "", TRUE);
  m_service->FireResult(5, 1, 1, 1, TRUE);
  const auto ev = sink.Events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_TRUE(ev[0].bStatus);
  EXPECT_EQ(ev[0].nA, 304);
  EXPECT_EQ(ev[1].nC, 1);
  EXPECT_EQ(ev[0].thread, std::this_thread::get_id());
}

TEST_F(QKCmdServiceTest, NotificationsBeforeInitAreDropped) {
  RecordingSink sink;
  m_service->AddEventSink(&sink);
  m_service->FireResult(1, 1, 1, 1, FALSE);  // no queue yet
  StartService();
  m_service->FireStatus(2, 500, "after", FALSE);
  ASSERT_TRUE(sink.WaitForCount(1));
  // The status behind it has arrived, so the result, had it been queued,
  // would have come first.
  const auto ev = sink.Events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].nTaskId, 2);
}

// A notification queued for a sink that the host then removes (and may
// destroy) must never reach it.
TEST_F(QKCmdServiceTest, SinkRemovedWhileItsNotificationIsQueuedGetsNothing) {
  StartService();
  Gate entered, release;
  RecordingSink blocker, victim;
  blocker.m_hook = [&](RecordingSink& self) {
    if (self.Count() == 0) {
      entered.Open();
      release.Wait();
    }
  };
  m_service->AddEventSink(&blocker);
  m_service->AddEventSink(&victim);
  m_service->FireResult(1, 1, 1, 1, FALSE);  // queues blocker's, then victim's
  ASSERT_TRUE(entered.Wait());
  m_service->RemoveEventSink(&victim);
  release.Open();
  m_service->FireResult(2, 1, 1, 1, FALSE);  // behind victim's item
  ASSERT_TRUE(blocker.WaitForCount(2));
  EXPECT_EQ(victim.Count(), 0u);
}

// RemoveEventSink from another thread returns only after the callback that
// is running for that sink has returned.
TEST_F(QKCmdServiceTest, RemoveEventSinkWaitsForTheCallbackInProgress) {
  StartService();
  Gate entered, release;
  std::atomic<bool> bCallbackDone{false};
  RecordingSink sink;
  sink.m_hook = [&](RecordingSink&) {
    entered.Open();
    release.Wait();
    bCallbackDone = true;
  };
  m_service->AddEventSink(&sink);
  m_service->FireResult(1, 1, 1, 1, FALSE);
  ASSERT_TRUE(entered.Wait());

  Gate removed;
  bool bDoneWhenRemoved = false;
  std::thread remover([&] {
    m_service->RemoveEventSink(&sink);
    bDoneWhenRemoved = bCallbackDone;
    removed.Open();
  });
  // A correct remover is still waiting here; a broken one has long returned.
  const bool bReturnedEarly = removed.Wait(std::chrono::milliseconds(200));
  release.Open();
  remover.join();
  EXPECT_FALSE(bReturnedEarly);
  EXPECT_TRUE(bDoneWhenRemoved);
}

// A sink may unregister itself from inside its queued callback: that must
// neither deadlock nor deliver anything more to it.
TEST_F(QKCmdServiceTest, SinkRemovesItselfInsideAQueuedCallback) {
  StartService();
  RecordingSink leaver, marker;
  leaver.m_hook = [&](RecordingSink& self) { m_service->RemoveEventSink(&self); };
  m_service->AddEventSink(&leaver);
  m_service->FireResult(1, 1, 2, 0, FALSE);
  m_service->FireResult(1, 2, 2, 1, FALSE);
  m_service->AddEventSink(&marker);
  m_service->FireStatus(1, 304, "", FALSE);
  ASSERT_TRUE(marker.WaitForCount(1));
  EXPECT_EQ(leaver.Count(), 1u);
}

// The same from a callback delivered directly on the host's thread.
TEST_F(QKCmdServiceTest, SinkRemovesItselfInsideADirectCallback) {
  RecordingSink leaver, other;
  leaver.m_hook = [&](RecordingSink& self) { m_service->RemoveEventSink(&self); };
  m_service->AddEventSink(&leaver);
  m_service->AddEventSink(&other);
  m_service->FireResult(1, 1, 2, 0, TRUE);
  m_service->FireResult(1, 2, 2, 1, TRUE);
  EXPECT_EQ(leaver.Count(), 1u);
  EXPECT_EQ(other.Count(), 2u);
}

TEST_F(QKCmdServiceTest, ExceptionFromADirectSinkReachesTheCallerAndReleasesTheLock) {
  RecordingSink thrower, later;
  thrower.m_hook = [](RecordingSink&) { throw 42; };
  m_service->AddEventSink(&thrower);
  m_service->AddEventSink(&later);
  EXPECT_THROW(m_service->FireResult(1, 1, 1, 1, TRUE), int);
  EXPECT_EQ(later.Count(), 0u);
  // Neither the sink list nor the callback bookkeeping is left locked.
  m_service->RemoveEventSink(&thrower);
  m_service->FireResult(1, 1, 1, 1, TRUE);
  EXPECT_EQ(later.Count(), 1u);
}

struct ServerTimeCase {
  long lDate;
  long lTime;
  SCODE sc;  // S_OK: accepted, with the local time below
  int y, mo, d, h, mi, s;
};

TEST_F(QKCmdServiceTest, SetServerTimeTable) {
  const ServerTimeCase cases[] = {
      {20240131, 235959, S_OK, 2024, 1, 31, 23, 59, 59},
      {20230230, 120000, S_OK, 2023, 3, 2, 12, 0, 0},  // every day 1..31 passes; carried over
      {20000101, 0, S_OK, 2000, 1, 1, 0, 0, 0},
      {20231301, 0, E_FAIL, 0, 0, 0, 0, 0, 0},
      {20230001, 0, E_FAIL, 0, 0, 0, 0, 0, 0},
      {20230100, 0, E_FAIL, 0, 0, 0, 0, 0, 0},
      {20230132, 0, E_FAIL, 0, 0, 0, 0, 0, 0},
      {20240131, 240000, E_FAIL, 0, 0, 0, 0, 0, 0},
      {20240131, 236000, E_FAIL, 0, 0, 0, 0, 0, 0},
      {20240131, 235960, E_FAIL, 0, 0, 0, 0, 0, 0},
      {18991231, 235959, E_FAIL, 0, 0, 0, 0, 0, 0},
      {-20240131, 0, E_FAIL, 0, 0, 0, 0, 0, 0},
      {20240131, -1, E_FAIL, 0, 0, 0, 0, 0, 0},
  };
  // A known offset first, so that a refused value shows it is kept.
  m_service->SetServerTime(20000101, 0);
  const __time64_t base = CTime(2000, 1, 1, 0, 0, 0).GetTime();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lDate << " " << c.lTime);
    if (c.sc == S_OK) {
      m_service->SetServerTime(c.lDate, c.lTime);
      const CTime expected(c.y, c.mo, c.d, c.h, c.mi, c.s);
      const __time64_t diff = m_service->GetServerTime().GetTime() - expected.GetTime();
      EXPECT_GE(diff, 0);
      EXPECT_LE(diff, 5);
      m_service->SetServerTime(20000101, 0);
      continue;
    }
    SCODE sc = S_OK;
    try {
      m_service->SetServerTime(c.lDate, c.lTime);
    } catch (COleException* e) {
      sc = e->m_sc;
      e->Delete();
    }
    EXPECT_EQ(sc, c.sc);
    const __time64_t diff = m_service->GetServerTime().GetTime() - base;
    EXPECT_GE(diff, 0);
    EXPECT_LE(diff, 5);
  }
}

// The server, cookie and language are read by tasks on other threads while
// the host connects and disconnects; every copy is a whole value.
TEST_F(QKCmdServiceTest, SettingsCanBeReadWhileTheHostChangesThem) {
  const CString servers[] = {"alpha.example:8080", "b.example"};
  const CString cookies[] = {"cookie-one-0123456789", "two"};
  std::atomic<bool> bStop{false};
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) {
      if (i % 3 == 2) {
        m_service->Disconnect();
      } else {
        EXPECT_TRUE(m_service->Connect(servers[i % 2], cookies[i % 2]));
      }
    }
    bStop = true;
  });
  size_t nReads = 0;
  while (!bStop || nReads == 0) {
    const CString s = m_service->GetServer();
    const CString c = m_service->GetCookie();
    EXPECT_TRUE(s.IsEmpty() || s == servers[0] || s == servers[1]) << s;
    EXPECT_TRUE(c.IsEmpty() || c == cookies[0] || c == cookies[1]) << c;
    ++nReads;
  }
  writer.join();
}

// A refused value disconnects: a request after it must not go out with the
// server and cookie of the connect before.
TEST_F(QKCmdServiceTest, ConnectRefusingAServerOrCookieDisconnects) {
  StartService();
  const struct {
    CString strServer;
    CString strCookie;
  } bad[] = {
      {"", "c"},
      {":80", "c"},
      {"host:", "c"},
      {"host:0", "c"},
      {"host:65536", "c"},
      {"host:8a", "c"},
      {"host:8a/api", "c"},
      {"user@host", "c"},
      {"a b", "c"},
      {"host?x", "c"},
      {"host/api?x", "c"},
      {"host/a b", "c"},
      {"host//api", "c"},
      {"host/api//", "c"},
      {"ftp://host", "c"},
      {"https://", "c"},
      {"https:/host", "c"},
      {"http://http://host", "c"},
      {"https://user@host", "c"},
      {"host/./api", "c"},
      {"host/..", "c"},
      {"host/%2e", "c"},
      {"host/api#x", "c"},
      {"[::1", "c"},
      {"host:80\r\nX: y", "c"},
      {"host/api\r\nX: y", "c"},
      {"host", "a\r\nX-Forged: 1"},
      {"host", "a\nb"},
      {"host", CString("a\0b", 3)},
      {"host", "a\tb"},
      {"host", "a\x1b[2J"},
      {"host", "a\x7f"},
      {"host", "k=v; other"},
      {"host", " lead"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(std::string(c.strServer, c.strServer.GetLength()) + " / " +
                 std::string(c.strCookie, c.strCookie.GetLength()));
    ASSERT_TRUE(m_service->Connect("good.example:81", "old-cookie"));
    EXPECT_FALSE(m_service->Connect(c.strServer, c.strCookie));
    EXPECT_FALSE(m_service->IsConnected());
    EXPECT_STREQ(m_service->GetServer(), "");
    EXPECT_STREQ(m_service->GetCookie(), "");
  }
  const char* good[] = {"example.com",
                        "127.0.0.1:8080",
                        "[::1]:80",
                        "host_name:65535",
                        "h:1",
                        "host:8080/api",
                        "host/a/b-c_d.e~f",
                        "[::1]:80/x",
                        "host/..a",
                        "host/.well-known",
                        "host/",
                        "host:8080/api/",
                        "http://host",
                        "https://host:8443/api",
                        "HTTPS://[::1]/",
                        "https://h:443"};
  for (const char* psz : good) {
    EXPECT_TRUE(m_service->Connect(psz, "k=v;other")) << psz;
    EXPECT_TRUE(m_service->IsConnected());
    EXPECT_STREQ(m_service->GetServer(), psz);
    EXPECT_STREQ(m_service->GetCookie(), "k=v;other");
  }
  EXPECT_TRUE(m_service->Connect("host", ""));  // no cookie at all is fine
  m_service->Disconnect();
  EXPECT_FALSE(m_service->IsConnected());
  EXPECT_STREQ(m_service->GetServer(), "");
  EXPECT_STREQ(m_service->GetCookie(), "");
}

// A refusal is logged, and the log never holds the cookie, neither the
// refused one nor the one it replaces.
TEST_F(QKCmdServiceTest, ConnectRefusalIsLoggedWithoutTheCookie) {
  std::filesystem::create_directories(m_dir.Path());  // the log makes one level only
  StartService();
  ASSERT_TRUE(m_service->Connect("good.example", "old-secret-4711"));
  EXPECT_FALSE(m_service->Connect("good.example", "new-secret-0815 x"));
  EXPECT_FALSE(m_service->Connect("bad host", "new-secret-0815"));
  m_service.reset();
  VEDuzFini();  // flushes the log
  std::string strLog;
  for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path() / "Log")) {
    std::ifstream in(entry.path(), std::ios::binary);
    strLog.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  size_t nRefusals = 0;
  for (size_t pos = strLog.find("Connect refused"); pos != std::string::npos;
       pos = strLog.find("Connect refused", pos + 1)) {
    ++nRefusals;
  }
  EXPECT_EQ(nRefusals, 2u) << strLog;
  EXPECT_EQ(strLog.find("secret"), std::string::npos) << strLog;
}

// Tasks read the queue on the host's thread while Init and Fini set it: the
// pointer is read under the lock it is written under (a race detector sees
// the difference).
TEST_F(QKCmdServiceTest, QueueIsReadUnderTheLockItIsSetUnder) {
  std::atomic<bool> bSeen{false};
  std::thread reader([&] {
    const auto deadline = std::chrono::steady_clock::now() + svctest::kDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
      if (m_service->GetQueue() != nullptr) {
        bSeen = true;
        return;
      }
      std::this_thread::yield();
    }
  });
  StartService();
  reader.join();
  EXPECT_TRUE(bSeen);
  EXPECT_NE(m_service->GetQueue(), nullptr);
  m_service.reset();
}

TEST_F(QKCmdServiceTest, TaskIdsAreUniqueAndStable) {
  std::vector<std::pair<DORevEdo::ICmdTask*, long>> tasks;
  std::set<long> ids;
  for (int i = 0; i < 50; ++i) {
    DORevEdo::ICmdTask* pTask = m_service->CreateTask();
    ASSERT_NE(pTask, nullptr);
    const long nId = pTask->GetTaskId();
    EXPECT_NE(nId, 0);
    EXPECT_TRUE(ids.insert(nId).second);
    if (sizeof(void*) == 4) {
      EXPECT_EQ(nId, static_cast<long>(reinterpret_cast<intptr_t>(pTask)));
    } else {
      // Fits the 32-bit fields of the records.
      EXPECT_EQ(nId, static_cast<long>(static_cast<int32_t>(nId)));
    }
    tasks.emplace_back(pTask, nId);
  }
  for (const auto& t : tasks) EXPECT_EQ(t.first->GetTaskId(), t.second);
  // Fini (in the destructor) deletes the tasks of a service that never ran Init.
  m_service.reset();
}

// The tick gives each started task its CheckTimer while the service is
// connected: a due periodic task is executed again by the timer alone (here
// against a closed port, which ends each run in a status). A task never
// started, and one whose Start was refused, are left alone, however due.
TEST_F(QKCmdServiceTest, TimerExecutesOnlyStartedPeriodicTasks) {
  StartService();
  RecordingSink sink;
  m_service->AddEventSink(&sink);
  auto periodic = [this](long nInterval) {
    DORevEdo::ICmdTask* pTask = m_service->CreateTask();
    pTask->SetModule("mod");
    pTask->SetCommand("cmd");
    pTask->SetBody("x", 1);
    pTask->SetInterval(nInterval);
    pTask->SetRunMode(DORevEdo::CMD_RUN_PERIODIC);
    return pTask;
  };
  periodic(1000);                                 // never started
  DORevEdo::ICmdTask* pRefused = periodic(0);     // due at every tick
  DORevEdo::ICmdTask* pStarted = periodic(1000);  // due a second after each run
  ASSERT_TRUE(m_service->Connect("127.0.0.1:1", "c"));
  EXPECT_FALSE(pRefused->Start());
  ASSERT_TRUE(pStarted->Start());
  // The run of the Start, then the timer's: by then every tick that could
  // have run the others has passed.
  ASSERT_TRUE(sink.WaitForCount(2));
  for (const svctest::SinkEvent& ev : sink.Events()) {
    EXPECT_TRUE(ev.bStatus);
    EXPECT_EQ(ev.nTaskId, pStarted->GetTaskId());
    EXPECT_EQ(ev.nA, 500);
  }
  m_service->Disconnect();
  m_service->RemoveEventSink(&sink);
}

// A periodic task runs again at its own deadline, an interval after its
// start, not at the service's shared tick: with the tick an hour away, the
// runs still come every second.
TEST_F(QKCmdServiceTest, PeriodicTaskRunsAtItsOwnDeadlinesNotAtTheTick) {
  m_service->SetTickPeriod(3600 * 1000);
  StartService();
  RecordingSink sink;
  m_service->AddEventSink(&sink);
  ASSERT_TRUE(m_service->Connect("127.0.0.1:1", "c"));
  DORevEdo::ICmdTask* pTask = m_service->CreateTask();
  pTask->SetModule("mod");
  pTask->SetCommand("cmd");
  pTask->SetBody("x", 1);
  pTask->SetInterval(1000);
  pTask->SetRunMode(DORevEdo::CMD_RUN_PERIODIC);
  ASSERT_TRUE(pTask->Start());
  ASSERT_TRUE(sink.WaitForCount(3));
  pTask->Stop();
  for (const auto& ev : sink.Events()) {
    EXPECT_TRUE(ev.bStatus);
    EXPECT_EQ(500, ev.nA);
  }
  m_service->Disconnect();
  m_service->RemoveEventSink(&sink);
}

// RemoveTask frees only tasks of its own list: another pointer is neither
// removed nor freed (a second free would corrupt the heap).
TEST_F(QKCmdServiceTest, RemoveTaskLeavesAPointerThatIsNotInItsListAlone) {
  CQKCmdService other;
  DORevEdo::ICmdTask* pForeign = other.CreateTask();
  const long nId = pForeign->GetTaskId();
  m_service->RemoveTask(static_cast<DORevEdo::CCmdTask*>(pForeign));
  m_service->RemoveTask(nullptr);
  EXPECT_EQ(pForeign->GetTaskId(), nId);  // still alive: the sanitizer would see a use after free
}

// Notifications queued for a task that is released before the worker gets
// to them reach no sink, even when the next task has the same identifier;
// that task gets its own.
TEST_F(QKCmdServiceTest, QueuedNotificationsOfAReleasedTaskReachNoSink) {
  StartService();
  Gate entered, release;
  RecordingSink sink;
  sink.m_hook = [&](RecordingSink& self) {
    if (self.Count() == 0) {
      entered.Open();
      release.Wait();
    }
  };
  m_service->AddEventSink(&sink);
  m_service->FireStatus(0, 1, "hold", FALSE);  // holds the worker
  ASSERT_TRUE(entered.Wait());

  auto* pOld = static_cast<DORevEdo::CCmdTask*>(m_service->CreateTask());
  const long nOldId = pOld->GetTaskId();
  m_service->FireResult(nOldId, 100, 101, 0, FALSE);
  m_service->FireStatus(nOldId, 500, "old", FALSE);
  m_service->RemoveTask(pOld);
  auto* pNew = static_cast<DORevEdo::CCmdTask*>(m_service->CreateTask());
  const long nNewId = pNew->GetTaskId();
  m_service->FireResult(nNewId, 1, 1, 1, FALSE);
  release.Open();
  m_service->FireStatus(0, 2, "end", FALSE);
  ASSERT_TRUE(sink.WaitForCount(3));

  const auto ev = sink.Events();
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_FALSE(ev[1].bStatus);
  EXPECT_EQ(ev[1].nTaskId, nNewId);
  EXPECT_EQ(ev[1].nA, 1);
  EXPECT_EQ(ev[2].nA, 2);
  m_service->RemoveEventSink(&sink);
}

}  // namespace
