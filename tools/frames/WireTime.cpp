#include "tools/frames/WireTime.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace qkframes {
namespace {

// The C library's time zone state is process-wide, and mktime rewrites it on
// every call under a lock that ThreadSanitizer cannot see; one lock of our
// own keeps our conversions apart.
std::mutex& TimeZoneLock() {
  static std::mutex lock;
  return lock;
}

// The Windows runtime's time_t is 32 bits on the 32-bit build: its 64-bit
// calls carry times past 2038 there.
bool LocalTime(std::int64_t when, std::tm* out) {
  std::lock_guard<std::mutex> guard(TimeZoneLock());
#ifdef _WIN32
  const __time64_t t = when;
  return _localtime64_s(out, &t) == 0;
#else
  const std::time_t t = static_cast<std::time_t>(when);
  return localtime_r(&t, out) != nullptr;
#endif
}

std::int64_t MakeTime(std::tm* tm) {
  std::lock_guard<std::mutex> guard(TimeZoneLock());
#ifdef _WIN32
  return _mktime64(tm);
#else
  return std::mktime(tm);
#endif
}

// The digits of text[pos, pos + len), or -1 when one of them is not a digit.
int Field(std::string_view text, size_t pos, size_t len) {
  int value = 0;
  for (size_t i = pos; i < pos + len; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::string FormatWireTime(std::int64_t when) {
  std::tm tm{};
  if (!LocalTime(when, &tm)) return std::string();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::optional<std::int64_t> ParseWireTime(std::string_view text) {
  if (text.size() < 15) return std::nullopt;
  int year = Field(text, 0, 4), month = Field(text, 4, 2), day = Field(text, 6, 2);
  int hour = Field(text, 9, 2), minute = Field(text, 11, 2), second = Field(text, 13, 2);
  if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 59) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  const std::int64_t t = MakeTime(&tm);
  if (t == -1) return std::nullopt;
  return t;
}

}  // namespace qkframes
