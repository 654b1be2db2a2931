// The end-to-end suite's fixture: a fresh data directory, the library
// initialised and connected to the reference server, and a probe for the
// tasks' reports. Without a window, the sinks are called on the service's
// worker thread.
#ifndef ZAZ_TESTS_E2E_E2EFIXTURE_H_
#define ZAZ_TESTS_E2E_E2EFIXTURE_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "ZAZadIve.h"
#include "e2e/ServerLink.h"
#include "e2e/TaskProbe.h"

namespace e2e {

using namespace DORevEdo;

constexpr char kCookie[] = "e2e-cookie-3f9a";
constexpr long kDeadline = 30000;  // ms; generous, the waits end on events

inline std::string Repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_server.Ok()) << "ZAZ_E2E_SERVER_FILE names no running server";
    std::random_device random;
    m_dir =
        std::filesystem::temp_directory_path() /
        ("zaz-e2e-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
         "-" + std::to_string(random()));
    std::filesystem::create_directories(m_dir);
    ASSERT_EQ(1, zaZadIveInit(NULL, CString(m_dir.string().c_str()), "e2e", ""));
    m_bStarted = true;
    Connect(m_server.Address());
    m_pService = zaZadIveGetService();
    ASSERT_NE(nullptr, m_pService);
    m_pService->AddEventSink(&m_probe);
  }

  void TearDown() override {
    if (m_bStarted) {
      zaZadIveDisconnect();
      zaZadIveFini();
    }
    // A failed test keeps its data directory (and the library's log in it).
    std::error_code ignored;
    if (!HasFailure())
      std::filesystem::remove_all(m_dir, ignored);
    else
      std::fprintf(stderr, "data directory kept: %s\n", m_dir.string().c_str());
  }

  void Connect(const std::string& address) {
    ASSERT_EQ(1, zaZadIveConnect(CString(address.c_str()), kCookie));
  }

  ICmdTask* NewTask(const char* module, const char* command, const std::string& body,
                    long mode = CMD_RUN_ONCE) {
    ICmdTask* pTask = m_pService->CreateTask();
    EXPECT_NE(nullptr, pTask);
    if (pTask == nullptr) return nullptr;
    pTask->SetModule(module);
    pTask->SetCommand(command);
    pTask->SetBody(body.data(), static_cast<UINT>(body.size()));
    pTask->SetRunMode(mode);
    m_probe.Watch(pTask);
    return pTask;
  }

  void Release(ICmdTask* pTask) {
    m_probe.Unwatch(pTask);
    pTask->Release();
  }

  // Starts the task and waits for the run's end (a complete part or a
  // status); returns what that run reported. A report the run makes after
  // its end lands in the next run's events.
  TaskProbe::Events RunToEnd(ICmdTask* pTask) {
    const long id = pTask->GetTaskId();
    const size_t nBefore = m_probe.Of(id).size();
    const size_t nAnswers = TaskProbe::Answers(m_probe.Of(id));
    EXPECT_TRUE(pTask->Start());
    EXPECT_TRUE(m_probe.WaitAnswers(id, nAnswers + 1, kDeadline));
    const TaskProbe::Events all = m_probe.Of(id);
    return TaskProbe::Events(all.begin() + static_cast<long>(nBefore), all.end());
  }

  // Runs a failing command as a periodic task for a few runs, then stops
  // it: each run reports exactly one status (twice as many statuses as
  // requests would show a run reporting twice).
  TaskProbe::Events RunFailingRepeatedly(const char* command, long nTimeout = 0) {
    ICmdTask* pTask = NewTask("e2e", command, "body", CMD_RUN_PERIODIC);
    pTask->SetInterval(1000);
    if (nTimeout > 0) pTask->SetTimeout(nTimeout);
    const long id = pTask->GetTaskId();
    const long nBefore = m_server.Count("e2e", command);
    EXPECT_TRUE(pTask->Start());
    EXPECT_TRUE(m_probe.WaitAnswers(id, 3, kDeadline));
    pTask->Stop();
    const TaskProbe::Events events = m_probe.Of(id);
    // A run may report before the server has logged its request (a time-out
    // under load): wait, bounded, for the server to catch up.
    const long nSeen =
        m_server.WaitFor("e2e", command, nBefore + static_cast<long>(events.size()), kDeadline);
    const size_t nRequests = static_cast<size_t>(nSeen - nBefore);
    EXPECT_LE(events.size(), nRequests);
    EXPECT_GE(events.size() + 1, nRequests);  // the last run may have been stopped
    for (const TaskEvent& e : events) {
      EXPECT_FALSE(e.bResult);
      EXPECT_EQ(500, e.nCode);
    }
    return events;
  }

  // One server serves the whole run (repeats of a test included), so its
  // request counts are read against the count at the test's start.
  ServerLink m_server;
  std::filesystem::path m_dir;
  bool m_bStarted = false;
  IQKCmdService* m_pService = nullptr;
  TaskProbe m_probe;
};

}  // namespace e2e

#endif  // ZAZ_TESTS_E2E_E2EFIXTURE_H_
