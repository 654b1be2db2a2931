// The exports and the module's lifetime, on the process-wide singletons.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>

#include "ZAZadIve.h"
#include "svc/Module.h"
#include "svc/QKCmdService.h"
#include "svc/SvcTestUtil.h"
#include "svc/UINotifier.h"
#include "task/CmdTask.h"
#include "task/CmdTaskTestPeer.h"

using namespace DORevEdo;
using svctest::MessageWindow;
using svctest::RecordingSink;
using svctest::ScratchDir;

namespace {

class ExportsTest : public ::testing::Test {
 protected:
  void TearDown() override { zaZadIveFini(); }

  ScratchDir m_dir;
};

unsigned char* NewRecord(int nTaskId, int nType, int nA, int nB, int nC) {
  const int fields[] = {nTaskId, nType, nType == 0 ? 24 : 20, nA, nB, nC};
  unsigned char* p = new unsigned char[sizeof(fields) + 1]();
  std::memcpy(p, fields, sizeof(fields));
  return p;
}

std::string ReadFolder(const std::filesystem::path& dir) {
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return all;
}

TEST_F(ExportsTest, InitWithAnExistingDirectoryLogsIntoItsLogFolder) {
  std::filesystem::create_directory(m_dir.Path());
  ASSERT_EQ(zaZadIveInit(nullptr, m_dir.Str(), "app", ""), 1);
  zaZadIveFini();  // flushes the log
  const auto logDir = m_dir.Path() / "Log";
  ASSERT_TRUE(std::filesystem::is_directory(logDir));
  const std::string strLog = ReadFolder(logDir);
  EXPECT_NE(strLog.find("ZAZadIve Init "), std::string::npos);
  EXPECT_NE(strLog.find("ZAZadIve Fini"), std::string::npos);
}

TEST_F(ExportsTest, ServiceGotBeforeInitIsTheOneInitSetsUp) {
  IQKCmdService* pBefore = zaZadIveGetService();
  ASSERT_NE(pBefore, nullptr);
  EXPECT_FALSE(GetCmdService()->IsStarted());
  ASSERT_EQ(zaZadIveInit(nullptr, m_dir.Str(), "app", ""), 1);
  EXPECT_EQ(zaZadIveGetService(), pBefore);
  EXPECT_TRUE(GetCmdService()->IsStarted());
  EXPECT_TRUE(std::filesystem::is_directory(m_dir.Path() / "app"));
}

TEST_F(ExportsTest, SecondInitIsRefusedAndTheFirstKeepsRunning) {
  MessageWindow window;
  ASSERT_EQ(zaZadIveInit(window.Get(), m_dir.Str(), "app", "EN"), 1);
  IQKCmdService* pService = zaZadIveGetService();
  ScratchDir other;
  EXPECT_EQ(zaZadIveInit(nullptr, other.Str(), "other", ""), 0);
  EXPECT_EQ(zaZadIveGetService(), pService);
  EXPECT_STREQ(GetCmdService()->GetDataDir(), m_dir.Str());
  EXPECT_FALSE(std::filesystem::exists(other.Path()));
  // The channel still has the first window.
  ASSERT_NE(FindUINotifier(), nullptr);
  EXPECT_EQ(FindUINotifier()->GetWindow(), window.Get());
}

TEST_F(ExportsTest, FireUIEventDispatchesByTypeAndFreesEveryRecord) {
  RecordingSink sink;
  zaZadIveGetService()->AddEventSink(&sink);
  zaZadIveFireUIEvent(CMD_NOTIFY_RESULT, NewRecord(5, 0, 2, 3, 1), "ignored");
  zaZadIveFireUIEvent(CMD_NOTIFY_STATUS, NewRecord(6, 1, 500, 4, 0), "text");
  for (int eType : {2, -1, 99}) {
    zaZadIveFireUIEvent(static_cast<CMDNotifyType>(eType), NewRecord(7, 0, 1, 1, 1), "");
  }
  zaZadIveFireUIEvent(CMD_NOTIFY_RESULT, nullptr, "");
  // Leak checking shows that every record was freed.
  const auto ev = sink.Events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_FALSE(ev[0].bStatus);
  EXPECT_EQ(ev[0].nTaskId, 5);
  EXPECT_EQ(ev[0].nA, 2);
  EXPECT_EQ(ev[0].nB, 3);
  EXPECT_EQ(ev[0].nC, 1);
  EXPECT_TRUE(ev[1].bStatus);
  EXPECT_EQ(ev[1].nTaskId, 6);
  EXPECT_EQ(ev[1].nA, 500);
  EXPECT_EQ(ev[1].strText, "text");
  EXPECT_EQ(ev[0].thread, std::this_thread::get_id());
}

TEST_F(ExportsTest, GetNotifyThroughTheExportIgnoresItsLastTwoArguments) {
  MessageWindow window;
  ASSERT_EQ(zaZadIveInit(window.Get(), m_dir.Str(), "app", ""), 1);
  ASSERT_TRUE(FindUINotifier()->PostStatus(3, 500, "why"));
  const auto msgs = window.Drain();
  ASSERT_EQ(msgs.size(), 1u);
  unsigned char* pRecord = nullptr;
  CString strText;
  qkCmdGetNotify(static_cast<int>(msgs[0].lParam), &pRecord, strText, nullptr, CMD_NOTIFY_RESULT);
  ASSERT_NE(pRecord, nullptr);
  EXPECT_STREQ(strText, "why");
  RecordingSink sink;
  zaZadIveGetService()->AddEventSink(&sink);
  zaZadIveFireUIEvent(static_cast<CMDNotifyType>(msgs[0].wParam), pRecord, strText);
  ASSERT_EQ(sink.Count(), 1u);
  EXPECT_EQ(sink.Events()[0].nA, 500);
  zaZadIveGetService()->RemoveEventSink(&sink);
}

TEST_F(ExportsTest, FiniTwiceAndAFreshUnstartedServiceAfterwards) {
  ASSERT_EQ(zaZadIveInit(nullptr, m_dir.Str(), "app", ""), 1);
  ASSERT_EQ(zaZadIveConnect("h:1", "c"), 1);
  zaZadIveFini();
  EXPECT_EQ(FindUINotifier(), nullptr);
  zaZadIveFini();
  EXPECT_EQ(FindUINotifier(), nullptr);
  ASSERT_NE(zaZadIveGetService(), nullptr);
  EXPECT_FALSE(GetCmdService()->IsStarted());
  EXPECT_FALSE(GetCmdService()->IsConnected());
  EXPECT_STREQ(GetCmdService()->GetServer(), "");
}

// A server with a path prefix serves every command under that prefix; a
// refused connect leaves nothing of the one before for the next request.
TEST_F(ExportsTest, ConnectTakesAPathPrefixAndARefusalDisconnects) {
  ASSERT_EQ(zaZadIveConnect("host:8080/api", "cookie"), 1);
  ICmdTask* pTask = zaZadIveGetService()->CreateTask();
  pTask->SetModule("mod");
  pTask->SetCommand("cmd");
  auto* pCmdTask = static_cast<CCmdTask*>(pTask);
  EXPECT_STREQ(DORevEdo::CCmdTaskTestPeer::GetRequestUrl(pCmdTask),
               "http://host:8080/api/DORevEdo/mod/cmd.qksvr");
  EXPECT_TRUE(GetCmdService()->IsConnected());

  EXPECT_EQ(zaZadIveConnect("host:8080/api?x=1", "cookie"), 0);
  EXPECT_FALSE(GetCmdService()->IsConnected());
  EXPECT_STREQ(GetCmdService()->GetCookie(), "");
  EXPECT_EQ(DORevEdo::CCmdTaskTestPeer::GetRequestUrl(pCmdTask).Find("host"), -1);

  ASSERT_EQ(zaZadIveConnect("host", "cookie"), 1);
  EXPECT_EQ(zaZadIveConnect("host", "a\r\nb"), 0);
  EXPECT_FALSE(GetCmdService()->IsConnected());
  EXPECT_STREQ(GetCmdService()->GetServer(), "");
  EXPECT_STREQ(GetCmdService()->GetCookie(), "");
}

// The service's SetServerTime throws; the export keeps that from the host
// (it could not cross the DLL's boundary) and leaves the offset alone.
TEST_F(ExportsTest, SetServerTimeExportRefusesBadValuesWithoutThrowing) {
  qkCmdSetServerTime(20230230, 120000);
  const __time64_t expected = CTime(2023, 3, 2, 12, 0, 0).GetTime();
  for (const auto& bad : {std::make_pair(20231301L, 0L), std::make_pair(20240131L, 240000L)}) {
    EXPECT_NO_THROW(qkCmdSetServerTime(bad.first, bad.second));
    const __time64_t diff = GetCmdService()->GetServerTime().GetTime() - expected;
    EXPECT_GE(diff, 0);
    EXPECT_LE(diff, 5);
  }
}

// Deliveries still running on the worker while zaZadIveFini runs must find
// the channel alive (it goes after the service), and none may create a new
// channel afterwards.
TEST_F(ExportsTest, FiniWithDeliveriesInFlightKeepsTheChannelUntilTheyStop) {
  MessageWindow window;
  ASSERT_EQ(zaZadIveInit(window.Get(), m_dir.Str(), "app", ""), 1);
  std::atomic<int> nDelivered{0};
  std::atomic<int> nWithoutChannel{0};
  svctest::Gate first;
  RecordingSink relay;
  // What a task does when it reports: find the channel and post through it.
  relay.m_hook = [&](RecordingSink&) {
    CUINotifier* pChannel = FindUINotifier();
    if (pChannel == nullptr || pChannel->GetWindow() == nullptr) {
      ++nWithoutChannel;
    } else {
      pChannel->PostResult(1, 1, 1, 1);
    }
    ++nDelivered;
    first.Open();
  };
  zaZadIveGetService()->AddEventSink(&relay);
  for (int i = 0; i < 20000; ++i) GetCmdService()->FireResult(1, i, 20000, 0, FALSE);
  ASSERT_TRUE(first.Wait());
  zaZadIveFini();
  const int nAfterFini = nDelivered.load();
  EXPECT_GT(nAfterFini, 0);
  EXPECT_EQ(nWithoutChannel.load(), 0);
  EXPECT_EQ(FindUINotifier(), nullptr);
  window.Drain();
}

// Records that a released task left in the channel reach no sink, even when
// the next task has the same identifier; that task's own record does.
TEST_F(ExportsTest, RecordsOfAReleasedTaskReachNoSinkThroughTheWindow) {
  MessageWindow window;
  ASSERT_EQ(zaZadIveInit(window.Get(), m_dir.Str(), "app", ""), 1);
  IQKCmdService* pService = zaZadIveGetService();
  RecordingSink sink;
  pService->AddEventSink(&sink);
  ICmdTask* pOld = pService->CreateTask();
  const long nOldId = pOld->GetTaskId();
  ASSERT_TRUE(FindUINotifier()->PostResult(nOldId, 100, 101, 0));
  ASSERT_TRUE(FindUINotifier()->PostStatus(nOldId, 500, "old"));
  pOld->Release();
  // The removal runs on the worker; a notification queued behind it (no
  // window involved) tells when it has.
  GetCmdService()->FireStatus(0, 0, "removed", FALSE);
  ASSERT_TRUE(sink.WaitForCount(1));
  ICmdTask* pNew = pService->CreateTask();
  const long nNewId = pNew->GetTaskId();
  ASSERT_TRUE(FindUINotifier()->PostResult(nNewId, 1, 1, 1));

  window.FireAll();
  const auto ev = sink.Events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[1].nTaskId, nNewId);
  EXPECT_EQ(ev[1].nA, 1);
  EXPECT_EQ(ev[1].nC, 1);
  pService->RemoveEventSink(&sink);
}

}  // namespace
