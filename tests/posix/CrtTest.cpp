// The runtime library's time, directory and string calls.
#include <direct.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <windows.h>

#include <filesystem>
#include <string>

namespace {

// 3001-01-01 07:59:59 UTC: 3000-12-31 23:59:59 local time in every zone
// down to UTC-8.
constexpr __time64_t kLastTime = 32535244799;

// Takes the calendar year and a month from 1, and shifts them to the offsets struct tm uses. The
// isdst value of -1 leaves it to the library to decide whether daylight saving applies.
struct tm LocalTm(int year, int mon, int mday, int hour, int min, int sec) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = mon - 1;
  t.tm_mday = mday;
  t.tm_hour = hour;
  t.tm_min = min;
  t.tm_sec = sec;
  t.tm_isdst = -1;
  return t;
}

TEST(TimeTest, MktimeAndLocaltimeRoundTrip) {
  // Midday, away from daylight-saving gaps in any zone.
  const struct tm cases[] = {
      LocalTm(1970, 1, 2, 12, 0, 0),
      LocalTm(2000, 2, 29, 12, 34, 56),
      LocalTm(2038, 1, 19, 12, 14, 8),  // past 32-bit time
      LocalTm(2999, 12, 30, 12, 0, 59),
  };
  for (const struct tm& c : cases) {
    SCOPED_TRACE(c.tm_year + 1900);
    // _mktime64() writes to its argument, so it gets a copy. The day of the year that it fills in
    // there is the expected value at the end of the loop.
    struct tm in = c;
    const __time64_t t = _mktime64(&in);
    ASSERT_GT(t, 0);
    struct tm out;
    ASSERT_EQ(_localtime64_s(&out, &t), 0);
    EXPECT_EQ(out.tm_year, c.tm_year);
    EXPECT_EQ(out.tm_mon, c.tm_mon);
    EXPECT_EQ(out.tm_mday, c.tm_mday);
    EXPECT_EQ(out.tm_hour, c.tm_hour);
    EXPECT_EQ(out.tm_min, c.tm_min);
    EXPECT_EQ(out.tm_sec, c.tm_sec);
    EXPECT_EQ(out.tm_yday, in.tm_yday);
  }
}

TEST(TimeTest, MktimeNormalisesItsArgument) {
  // The fields are carried upwards: month 13 of 2023 is January 2024, and its day 32 is 1
  // February.
  struct tm t = LocalTm(2023, 13, 32, 12, 0, 0);  // month 13, day 32
  ASSERT_GT(_mktime64(&t), 0);
  EXPECT_EQ(t.tm_year, 2024 - 1900);
  EXPECT_EQ(t.tm_mon, 1);  // February
  EXPECT_EQ(t.tm_mday, 1);
}

TEST(TimeTest, OutOfRangeTimesFail) {
  // A whole day before the epoch, so it's negative in any zone: at UTC-12 this is still noon UTC
  // on 31 December 1969.
  struct tm before = LocalTm(1969, 12, 31, 0, 0, 0);
  EXPECT_EQ(_mktime64(&before), -1);
  struct tm after = LocalTm(3001, 1, 2, 0, 0, 0);
  EXPECT_EQ(_mktime64(&after), -1);

  // The nearest values outside the range on each side. The last value inside it is converted below
  // and must succeed.
  const __time64_t bad[] = {-1, kLastTime + 1};
  for (__time64_t t : bad) {
    SCOPED_TRACE(static_cast<long long>(t));
    struct tm out;
    EXPECT_EQ(_localtime64_s(&out, &t), EINVAL);
    // A failed call still writes to the result and sets its fields to -1, so stale data isn't
    // taken for a date.
    EXPECT_EQ(out.tm_year, -1);
    EXPECT_EQ(out.tm_mday, -1);
    EXPECT_EQ(_gmtime64_s(&out, &t), EINVAL);
  }
  const __time64_t last = kLastTime;
  struct tm out;
  ASSERT_EQ(_gmtime64_s(&out, &last), 0);
  EXPECT_EQ(out.tm_year, 3001 - 1900);
  EXPECT_EQ(out.tm_mon, 0);
  EXPECT_EQ(out.tm_mday, 1);
  EXPECT_EQ(out.tm_hour, 7);
  EXPECT_EQ(out.tm_sec, 59);
}

#ifndef _WIN32
// On Windows these reach the runtime's invalid-parameter handler.
TEST(TimeTest, NullArgumentsFail) {
  const __time64_t t = 0;
  struct tm out;
  EXPECT_EQ(_localtime64_s(nullptr, &t), EINVAL);
  EXPECT_EQ(_localtime64_s(&out, nullptr), EINVAL);
  EXPECT_EQ(out.tm_hour, -1);
  EXPECT_EQ(_mktime64(nullptr), -1);
  EXPECT_EQ(_stricmp(nullptr, "a"), 0x7fffffff);
}
#endif

TEST(TimeTest, Time64AgreesWithTime) {
  __time64_t stored = 0;
  const __time64_t now = _time64(&stored);
  EXPECT_EQ(stored, now);
  // time() is read after _time64(), so it can't be smaller unless the clock is set back. The next
  // line allows a minute between the calls.
  EXPECT_LE(now, static_cast<__time64_t>(time(nullptr)));
  EXPECT_GT(now, static_cast<__time64_t>(time(nullptr)) - 60);
}

TEST(MkdirTest, CreatesOneOwnerOnlyLevel) {
  // The process id in the name keeps test runs at the same time out of each other's folder.
  const std::filesystem::path base =
      std::filesystem::temp_directory_path() /
      ("zaz-posix-mkdir-" + std::to_string(static_cast<unsigned long>(GetCurrentProcessId())));
  std::filesystem::remove_all(base);
  ASSERT_TRUE(std::filesystem::create_directory(base));
  const std::string dir = (base / "data").string();
#ifndef _WIN32
  // Owner-only by the call itself, not by the caller's umask.
  const mode_t old_mask = umask(0);
#endif
  const int rc = _mkdir(dir.c_str());
#ifndef _WIN32
  // The mask belongs to the whole process, so it's restored before an assertion can leave the
  // test.
  umask(old_mask);
#endif
  ASSERT_EQ(rc, 0);
#ifndef _WIN32
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
#endif
  // Cleared so that a value left by an earlier call can't satisfy the check on errno.
  errno = 0;
  EXPECT_EQ(_mkdir(dir.c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  const std::string deep = (base / "missing" / "data").string();
  errno = 0;
  EXPECT_EQ(_mkdir(deep.c_str()), -1) << "one level only";
  EXPECT_EQ(errno, ENOENT);
  std::filesystem::remove_all(base);
}

TEST(SnprintfTest, TruncatesTheWindowsWay) {
  struct Case {
    size_t count;
    int result;
    const char* contents;  // the count bytes written
    bool terminated;
  };
  const Case cases[] = {
      {8, 5, "hello", true},   // fits with its zero
      {5, 5, "hello", false},  // fills the buffer: no zero
      {3, -1, "hel", false},   // too long: no zero, -1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    char buffer[16];
    // The filler shows which bytes were written. With a count of 3, "hel" is stored, the result is
    // -1 and buffer[3] must still be '#'.
    memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(_snprintf(buffer, c.count, "%s", "hello"), c.result);
    // The length is given explicitly, because two of the three cases leave no zero to stop at.
    EXPECT_EQ(std::string(buffer, strlen(c.contents)), c.contents);
    if (c.terminated) {
      EXPECT_EQ(buffer[strlen(c.contents)], '\0');
    } else {
      EXPECT_EQ(buffer[c.count], '#') << "nothing beyond count";
    }
  }
}

TEST(StringTest, CaseInsensitiveCompare) {
  EXPECT_EQ(_stricmp("Content-Type", "content-TYPE"), 0);
  EXPECT_LT(_stricmp("abc", "ABD"), 0);
  EXPECT_GT(_stricmp("abd", "ABC"), 0);
  // The first eight characters differ only in case; the ninth, X against Y, makes the next
  // comparison fail.
  EXPECT_EQ(_strnicmp("QK_ErrorX", "qk_errorY", 8), 0);
  EXPECT_NE(_strnicmp("QK_ErrorX", "qk_errorY", 9), 0);
  EXPECT_EQ(lstrlenA("abc"), 3);
  // A null string counts as empty here and doesn't crash.
  EXPECT_EQ(lstrlenA(nullptr), 0);
}

}  // namespace
