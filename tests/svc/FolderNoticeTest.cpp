// Folders that the library cannot use are told to the host: a status of
// task 0 to the sinks, and a line in the log when the log itself works.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ZAZadIve.h"
#include "svc/Module.h"
#include "svc/QKCmdService.h"
#include "svc/SvcTestUtil.h"

using namespace DORevEdo;
using svctest::MessageWindow;
using svctest::RecordingSink;
using svctest::ScratchDir;
using svctest::SinkEvent;
namespace fs = std::filesystem;

namespace {

const long kMarkerCode = 299;

std::string LogText(const fs::path& dataDir) {
  std::string all;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dataDir / "Log", ec)) {
    std::ifstream in(entry.path(), std::ios::binary);
    all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return all;
}

CString Str(const fs::path& path) { return CString(path.string().c_str()); }

class FolderNoticeTest : public ::testing::Test {
 protected:
  void TearDown() override { zaZadIveFini(); }

  // The statuses that reach a sink added after Init (no window), up to a
  // marker that the worker hands out after anything reported before it.
  static std::vector<SinkEvent> NoticesAfterInit(const fs::path& dataDir) {
    EXPECT_EQ(zaZadIveInit(nullptr, Str(dataDir), "app", ""), 1);
    RecordingSink sink;
    zaZadIveGetService()->AddEventSink(&sink);
    GetCmdService()->FireStatus(1, kMarkerCode, "marker", FALSE);
    std::vector<SinkEvent> notices;
    for (size_t n = 1; sink.WaitForCount(n); ++n) {
      const SinkEvent ev = sink.Events()[n - 1];
      if (ev.nA == kMarkerCode) break;
      notices.push_back(ev);
    }
    zaZadIveGetService()->RemoveEventSink(&sink);
    zaZadIveFini();  // flushes the log
    return notices;
  }
};

TEST_F(FolderNoticeTest, AFolderThatWorksGivesNoNotice) {
  ScratchDir dir;
  EXPECT_TRUE(NoticesAfterInit(dir.Path()).empty());
  EXPECT_EQ(LogText(dir.Path()).find("[WRN]"), std::string::npos);
  // The probe leaves no file behind.
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    EXPECT_TRUE(entry.is_directory()) << entry.path();
  }
}

// What stands in the way, and which folder the one notice names.
TEST_F(FolderNoticeTest, AFolderThatCannotBeMadeIsNamedOnceAndLoggedWhenItCanBe) {
  const struct {
    const char* pszCase;
    const char* pszBlocked;  // a file in place of this folder in the data folder; null: no parent
    const char* pszFolder;
    bool bLogged;
  } cases[] = {
      {"parent missing", nullptr, "data folder", false},
      {"a file named Log", "Log", "log folder", false},
      {"a file named after the application", "app", "cache folder", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    ScratchDir scratch;
    fs::path dataDir = scratch.Path();
    fs::path named = dataDir;
    if (c.pszBlocked == nullptr) {
      dataDir /= "data";
      named = dataDir;
    } else {
      fs::create_directory(dataDir);
      named = dataDir / c.pszBlocked;
      std::ofstream(named) << "in the way";
    }
    const auto notices = NoticesAfterInit(dataDir);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].nTaskId, 0);
    EXPECT_EQ(notices[0].nA, 500);
    EXPECT_NE(notices[0].strText.find(c.pszFolder), std::string::npos) << notices[0].strText;
    EXPECT_NE(notices[0].strText.find("[" + named.string() + "]"), std::string::npos)
        << notices[0].strText;
    EXPECT_EQ(LogText(dataDir).find("[WRN] " + notices[0].strText) != std::string::npos, c.bLogged);
    if (c.pszBlocked == nullptr) {
      EXPECT_FALSE(fs::exists(scratch.Path()));  // no parents made
    }
  }
}

// A sink that was there before Init hears of it through the host's window,
// like any report; a sink added later hears nothing more.
TEST_F(FolderNoticeTest, ASinkAddedBeforeInitGetsTheNoticeThroughTheWindow) {
  ScratchDir scratch;
  const fs::path dataDir = scratch.Path() / "data";
  MessageWindow window;
  RecordingSink early;
  zaZadIveGetService()->AddEventSink(&early);
  ASSERT_EQ(zaZadIveInit(window.Get(), Str(dataDir), "app", ""), 1);
  RecordingSink late;
  zaZadIveGetService()->AddEventSink(&late);
  window.FireAll();
  const auto ev = early.Events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_TRUE(ev[0].bStatus);
  EXPECT_EQ(ev[0].nTaskId, 0);
  EXPECT_NE(ev[0].strText.find("data folder"), std::string::npos);
  // Both were registered when the one record was handed out.
  EXPECT_EQ(late.Count(), 1u);
  zaZadIveGetService()->RemoveEventSink(&late);
  zaZadIveGetService()->RemoveEventSink(&early);
}

#if !defined(_WIN32)
// A log that stops being written (a full disk) is told as a status of task
// 0 naming the reason, and what still works; nothing goes to standard error.
TEST_F(FolderNoticeTest, ALogThatCannotBeWrittenIsToldOnceWithItsReason) {
  ScratchDir scratch;
  const fs::path logDir = scratch.Path() / "Log";
  fs::create_directories(logDir);
  const std::time_t now = std::time(nullptr);
  char day[16];
  std::strftime(day, sizeof(day), "%Y%m%d", std::localtime(&now));
  fs::create_symlink("/dev/full", logDir / ("ZAZadIve_CMD_" + std::string(day) + ".log"));

  RecordingSink sink;
  zaZadIveGetService()->AddEventSink(&sink);
  testing::internal::CaptureStderr();
  ASSERT_EQ(zaZadIveInit(nullptr, Str(scratch.Path()), "app", ""), 1);
  ASSERT_TRUE(sink.WaitForCount(1));  // the service's timer tells it
  zaZadIveGetService()->RemoveEventSink(&sink);
  zaZadIveFini();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const auto events = sink.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].nTaskId, 0);
  EXPECT_EQ(events[0].nA, 500);
  EXPECT_NE(events[0].strText.find("log file"), std::string::npos) << events[0].strText;
  EXPECT_NE(events[0].strText.find("ENOSPC"), std::string::npos) << events[0].strText;
  EXPECT_NE(events[0].strText.find("still read"), std::string::npos) << events[0].strText;
}
#endif

}  // namespace
