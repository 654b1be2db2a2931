/*
 * Tests a log that writes formatted lines to a file, by writing through it and reading the file
 * back. Calling the log object with a level and then Write makes one line, while storage() chooses
 * the folder and file and can be called again to switch or reopen. ParseLine takes the lines
 * apart, so the tests compare fields and do not need to know the time or thread id beforehand.
 * Each test works in a temporary folder of its own, whose Log subfolder is at first missing. Other
 * tests cover several threads sharing one log, removal of old day files, the echo to standard
 * error and a full disk.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "outside/WZLog.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

// Opened in binary with a trailing carriage return dropped, so both kinds of line ending read
// alike. A missing file gives an empty list, which the callers' size checks then report.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  // Copied at once, because localtime returns a pointer to storage that a later call may
  // overwrite.
  std::tm tm = *std::localtime(&now);
  char buf[16];
  std::strftime(buf, sizeof(buf), "%Y%m%d", &tm);
  return buf;
}

// A line cut into its fields: "<time to the ms> [<thread id>] [<level>] <text>".
struct Line {
  std::string time, thread, level, text;
};

// Returns false for anything that is not a whole line. pLine may already be filled when the thread
// id turns out not to be a number, so its fields count only after true.
bool ParseLine(const std::string& s, Line* pLine) {
  // The time: digits everywhere but at the separators.
  const std::string shape = "dddd-dd-dd dd:dd:dd.ddd [";
  if (s.size() < shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    const bool bDigit = std::isdigit(static_cast<unsigned char>(s[i])) != 0;
    // A 'd' in the shape stands for any digit, and every other character must match itself.
    if (shape[i] == 'd' ? !bDigit : s[i] != shape[i]) return false;
  }
  // The first "] [" after the time ends the thread id, and the first "] " after that ends the
  // level. Brackets further on stay in the text, so a message may contain them freely.
  const size_t nThreadEnd = s.find("] [", shape.size());
  if (nThreadEnd == std::string::npos || nThreadEnd == shape.size()) return false;
  const size_t nLevelEnd = s.find("] ", nThreadEnd + 3);
  if (nLevelEnd == std::string::npos) return false;
  // The shape is 25 characters long and ends in " [", so the time is the first 23.
  pLine->time = s.substr(0, shape.size() - 2);
  pLine->thread = s.substr(shape.size(), nThreadEnd - shape.size());
  pLine->level = s.substr(nThreadEnd + 3, nLevelEnd - nThreadEnd - 3);
  pLine->text = s.substr(nLevelEnd + 2);
  for (char c : pLine->thread)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

class WZLogTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // Named after the test, so a folder left by an interrupted run is found and cleared the next
    // time.
    m_root = fs::temp_directory_path() / (std::string("zaz-wzlog-") + info->name());
    fs::remove_all(m_root);
    fs::create_directories(m_root);
    // Not created here: storage() has to make this folder itself, while its parent m_root already
    // exists.
    m_dir = (m_root / "Log").string();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_root, ec);
  }

  fs::path m_root;
  std::string m_dir;
};

TEST_F(WZLogTest, StorageMakesAPrivateFolderAndADayFile) {
  CWZLog log;
  log(CWZLog::LVL_SERVICE).Write("before storage");  // reaches no file
  log.storage(m_dir.c_str(), "CMD", "ZAZadIve", true, false);
  const std::string day = Today();
  log(CWZLog::LVL_SERVICE).Write("ZAZadIve Init ");
  log(CWZLog::LVL_REQUEST).Write("[%d]HttpRequest URL[%s] Key[%s]%s", 77, "http://h/x", "k", "");
  log(CWZLog::LVL_ERROR).Write("Connect Error : [%d]", 12029);
  // A level without a name of its own is written as its number in hexadecimal, which the last
  // expected entry checks.
  log(static_cast<CWZLog::Lvl>(0x200)).Write("odd level");

  ASSERT_TRUE(fs::is_directory(m_dir));
#if !defined(_WIN32)
  struct stat st;
  ASSERT_EQ(::stat(m_dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
#endif
  // The file name puts the third argument of storage() first, then the second, then the day.
  const fs::path file = fs::path(m_dir) / ("ZAZadIve_CMD_" + day + ".log");
  // Past midnight the lines could belong to another day's file, so the test gives up instead of
  // failing.
  if (Today() != day) GTEST_SKIP() << "the day changed during the test";
  ASSERT_TRUE(fs::exists(file)) << file;
  EXPECT_EQ(fs::path(log.GetFileName()), file);

  // The log is still open here, so each line must reach the file by the time Write returns.
  const std::vector<std::string> lines = ReadLines(file.string());
  ASSERT_EQ(lines.size(), 4u);
  const struct {
    const char* pszLevel;
    const char* pszText;
  } expected[] = {
      {"SVC", "ZAZadIve Init "},
      {"REQ", "[77]HttpRequest URL[http://h/x] Key[k]"},
      {"ERR", "Connect Error : [12029]"},
      {"0x200", "odd level"},
  };
  std::string strThread;
  for (size_t i = 0; i < lines.size(); ++i) {
    Line m;
    ASSERT_TRUE(ParseLine(lines[i], &m)) << lines[i];
    EXPECT_EQ(m.time.substr(0, 10),
              day.substr(0, 4) + "-" + day.substr(4, 2) + "-" + day.substr(6, 2));
    EXPECT_EQ(m.level, expected[i].pszLevel);
    EXPECT_EQ(m.text, expected[i].pszText);
    // The first line sets the thread id that the others must repeat, since one thread wrote them
    // all.
    if (i == 0) strThread = m.thread;
    EXPECT_EQ(m.thread, strThread);
  }
}

// Choosing the level and writing are two calls on one shared object. If the level were kept in
// common, another thread could change it between them and lines would carry the wrong name.
TEST_F(WZLogTest, ThreadsKeepTheirOwnLevelAndLinesStayWhole) {
  CWZLog log;
  log.storage(m_dir.c_str(), "CMD", "ZAZadIve", false, false);
  const CWZLog::Lvl levels[] = {CWZLog::LVL_SERVICE, CWZLog::LVL_REQUEST, CWZLog::LVL_ERROR,
                                CWZLog::LVL_DEBUG};
  const char* names[] = {"SVC", "REQ", "ERR", "DBG"};
  const int kLines = 300;
  const std::string pad(700, '.');  // longer than the formatting buffer
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads are already running.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) log(levels[t]).Write("t%d n%d %s", t, i, pad.c_str());
    });
  }
  for (auto& th : threads) th.join();
  log.Close();

  // The file name is empty once a log is closed, so the path is then built by hand from the
  // arguments given to storage().
  const std::vector<std::string> lines =
      ReadLines(log.GetFileName().empty() ? (fs::path(m_dir) / "ZAZadIve_CMD.log").string()
                                          : log.GetFileName());
  ASSERT_EQ(lines.size(), 4u * kLines);
  std::map<int, std::set<std::string>> threadIds;
  std::vector<int> next(4, 0);
  for (const std::string& line : lines) {
    Line m;
    ASSERT_TRUE(ParseLine(line, &m)) << line.substr(0, 80);
    int t = -1, n = -1;
    char tail[8] = {};
    // Reads the thread's number, the line's number and one character of the padding, which shows
    // that all three parts are there.
    ASSERT_EQ(std::sscanf(m.text.c_str(), "t%d n%d %1s", &t, &n, tail), 3);
    ASSERT_TRUE(t >= 0 && t < 4);
    EXPECT_EQ(m.level, names[t]);
    EXPECT_EQ(n, next[t]++);  // each thread's lines in order
    // t has one digit, so the search from index 3 finds the space after the line number. In "t0
    // n12 ..." that is index 6, and the text must be 6 + 1 + 700 = 707 characters long.
    EXPECT_EQ(m.text.size(), m.text.find(' ', 3) + 1 + pad.size());
    threadIds[t].insert(m.thread);
  }
  std::set<std::string> all;
  for (auto& [t, ids] : threadIds) {
    EXPECT_EQ(ids.size(), 1u) << "thread " << t;
    all.insert(ids.begin(), ids.end());
  }
  EXPECT_EQ(all.size(), 4u);
}

TEST_F(WZLogTest, LineBreaksInTheTextAreEscaped) {
  CWZLog log;
  log.storage(m_dir.c_str(), "a", "b", false, false);
  // The text contains a line break followed by what looks like a complete log line. It must stay
  // inside one line, with the break written out as visible characters.
  log(CWZLog::LVL_REQUEST)
      .Write("[%d]HttpOpenRequest ErrorCode [%d] Desc[%s]", 1, 500,
             "bad\r\n2024-01-01 00:00:00.000 [1] [SVC] forged");
  const std::vector<std::string> lines = ReadLines((fs::path(m_dir) / "b_a.log").string());
  ASSERT_EQ(lines.size(), 1u);
  Line m;
  ASSERT_TRUE(ParseLine(lines[0], &m));
  EXPECT_EQ(
      m.text,
      "[1]HttpOpenRequest ErrorCode [500] Desc[bad\\r\\n2024-01-01 00:00:00.000 [1] [SVC] forged]");
}

TEST_F(WZLogTest, FiniClosesAndStorageOpensAgain) {
  CWZLog log;
  log.storage(m_dir.c_str(), "CMD", "ZAZadIve", false, false);
  const std::string file = (fs::path(m_dir) / "ZAZadIve_CMD.log").string();
  log(CWZLog::LVL_SERVICE).Write("one");
  // Takes no argument and yet closes this log, as the empty file name shows.
  VEDuzFini();
  EXPECT_TRUE(log.GetFileName().empty());
  log(CWZLog::LVL_SERVICE).Write("lost");
  // Still one line: a write after the close is dropped, not kept for the next file.
  EXPECT_EQ(ReadLines(file).size(), 1u);
  VEDuzFini();  // twice: harmless
  log.storage(m_dir.c_str(), "CMD", "ZAZadIve", false, false);
  log(CWZLog::LVL_SERVICE).Write("two");
  log.Close();
  const std::vector<std::string> lines = ReadLines(file);
  ASSERT_EQ(lines.size(), 2u);  // appended
  EXPECT_NE(lines[0].find("] one"), std::string::npos);
  EXPECT_NE(lines[1].find("] two"), std::string::npos);
}

TEST_F(WZLogTest, FolderWhoseParentIsMissingGetsNoFile) {
  CWZLog log;
  const std::string dir = (m_root / "missing" / "Log").string();
  log.storage(dir.c_str(), "CMD", "ZAZadIve", true, false);
  log(CWZLog::LVL_ERROR).Write("nowhere");
  EXPECT_TRUE(log.GetFileName().empty());
  EXPECT_FALSE(fs::exists(m_root / "missing"));  // one level only
}

TEST_F(WZLogTest, EchoMirrorsLinesToStandardError) {
  CWZLog log;
  // storage() is never called in this test, so the echo has to work without a file.
  testing::internal::CaptureStderr();
  log(CWZLog::LVL_ERROR).Write("quiet");
  log.SetEcho(true);
  log(CWZLog::LVL_ERROR).Write("loud %d", 1);
  log.SetEcho(false);
  log(CWZLog::LVL_ERROR).Write("quiet again");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("quiet"), std::string::npos);
  EXPECT_NE(err.find("[ERR] loud 1"), std::string::npos);
}

// The local date nDaysAgo days before today, as YYYYMMDD.
std::string DayBefore(int nDaysAgo) {
  const std::time_t now = std::time(nullptr);
  std::tm tm = *std::localtime(&now);
  // mktime brings a day outside the month back into range: 5 January less 15 gives day -10, which
  // becomes 21 December. A negative argument gives a day in the future.
  tm.tm_mday -= nDaysAgo;
  tm.tm_hour = 12;  // clear of a daylight-saving hour
  // Lets mktime work out whether daylight saving applies on the new date instead of keeping
  // today's answer.
  tm.tm_isdst = -1;
  std::mktime(&tm);
  char buf[16];
  std::strftime(buf, sizeof(buf), "%Y%m%d", &tm);
  return buf;
}

void Touch(const fs::path& file) { std::ofstream(file, std::ios::binary) << "old line\n"; }

// Day files older than the days to keep go when storage() opens today's;
// nothing else in the folder is touched.
TEST_F(WZLogTest, StorageRemovesDayFilesOlderThanTheDaysToKeep) {
  fs::create_directories(m_dir);
  // No number of days is set here, so the entries for 14 and 15 days mark the edge of the default:
  // 14 days old stays and 15 goes. Names that only resemble a day file, or carry an impossible
  // date, must stay.
  const struct {
    std::string strName;
    bool bKept;
  } files[] = {
      {"ZAZadIve_CMD_" + DayBefore(1) + ".log", true},
      {"ZAZadIve_CMD_" + DayBefore(14) + ".log", true},
      {"ZAZadIve_CMD_" + DayBefore(15) + ".log", false},
      {"ZAZadIve_CMD_" + DayBefore(400) + ".log", false},
      {"ZAZadIve_CMD_" + DayBefore(-3) + ".log", true},  // a clock set back
      {"ZAZadIve_CMD_20000101.log.bak", true},
      {"ZAZadIve_CMD_20001301.log", true},  // no such month
      {"ZAZadIve_CMD_20230229.log", true},  // nor such a day
      {"ZAZadIve_CMD_2000010.log", true},
      {"ZAZadIve_CMD.log", true},
      {"Other_CMD_20000101.log", true},
      {"notes.txt", true},
  };
  for (const auto& f : files) Touch(fs::path(m_dir) / f.strName);
  const fs::path folder = fs::path(m_dir) / ("ZAZadIve_CMD_" + DayBefore(20) + ".log");
  fs::create_directories(folder);  // a folder of that shape is not a day file

  CWZLog log;
  log.storage(m_dir.c_str(), "CMD", "ZAZadIve", true, false);
  for (const auto& f : files) {
    EXPECT_EQ(fs::exists(fs::path(m_dir) / f.strName), f.bKept) << f.strName;
  }
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::exists(log.GetFileName()));
}

TEST_F(WZLogTest, DaysToKeepAreASettingAndZeroKeepsEveryFile) {
  fs::create_directories(m_dir);
  const std::string two = "ZAZadIve_CMD_" + DayBefore(2) + ".log";
  const std::string three = "ZAZadIve_CMD_" + DayBefore(3) + ".log";
  const std::string old = "ZAZadIve_CMD_" + DayBefore(1000) + ".log";
  for (const auto& name : {two, three, old}) Touch(fs::path(m_dir) / name);

  CWZLog log;
  // Zero turns the removal off, so even the file from 1000 days ago is still there after a day log
  // is opened.
  log.SetKeepDays(0);
  log.storage(m_dir.c_str(), "CMD", "ZAZadIve", true, false);
  EXPECT_TRUE(fs::exists(fs::path(m_dir) / old));
  // Only a day log prunes its folder.
  log.SetKeepDays(2);
  // The fourth argument is false, so a single file without a date is opened and nothing is
  // removed, although two days is now the limit.
  log.storage(m_dir.c_str(), "CMD", "ZAZadIve", false, false);
  EXPECT_TRUE(fs::exists(fs::path(m_dir) / old));
  // With a limit of 2, the file from two days ago stays and the one from three days ago goes.
  log.storage(m_dir.c_str(), "CMD", "ZAZadIve", true, false);
  EXPECT_TRUE(fs::exists(fs::path(m_dir) / two));
  EXPECT_FALSE(fs::exists(fs::path(m_dir) / three));
  EXPECT_FALSE(fs::exists(fs::path(m_dir) / old));
}

}  // namespace

#if !defined(_WIN32)
// A full disk, as /dev/full makes one: the log says so once, to its
// listener, and never on the process's standard error.
TEST_F(WZLogTest, AFullDiskIsToldOnceToTheListenerAndNeverOnStandardError) {
  fs::create_directories(m_dir);
  // The link has the name storage() will open for "a" and "b". Opening it works, but each write to
  // the device fails with ENOSPC.
  fs::create_symlink("/dev/full", fs::path(m_dir) / "b_a.log");
  struct Heard {
    int nCalls = 0;
    std::string strReason;
  } heard;
  CWZLog log;
  log.SetFailureListener(
      [](void* pUser, const char* pszReason) {
        auto* p = static_cast<Heard*>(pUser);
        ++p->nCalls;
        p->strReason = pszReason;
      },
      &heard);
  testing::internal::CaptureStderr();
  log.storage(m_dir.c_str(), "a", "b", false, false);
  // Three failed writes count as one call. The second storage() starts afresh and allows one more,
  // which gives the 2 expected below.
  for (int i = 0; i < 3; ++i) log(CWZLog::LVL_ERROR).Write("line %d", i);
  log.storage(m_dir.c_str(), "a", "b", false, false);  // a new file: told again
  log(CWZLog::LVL_ERROR).Write("again");
  log.Close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(heard.nCalls, 2);
  EXPECT_NE(heard.strReason.find("(ENOSPC)"), std::string::npos) << heard.strReason;
  // The reason names the error but must not contain the path of the log folder.
  EXPECT_EQ(heard.strReason.find(m_dir), std::string::npos) << heard.strReason;
}
#endif
