// The runtime library's time, string and directory calls.
#include <direct.h>
#include <errno.h>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <windows.h>

#include <vector>

namespace {

// 3001-01-01 07:59:59 UTC, the Windows runtime's limit: 3000-12-31
// 23:59:59 local time in every zone down to UTC-8.
constexpr __time64_t kLastTime = 32535244799;

bool InRange(__time64_t t) { return t >= 0 && t <= kLastTime; }

void Invalidate(struct tm* dest) {
  dest->tm_sec = dest->tm_min = dest->tm_hour = -1;
  dest->tm_mday = dest->tm_mon = dest->tm_year = -1;
  dest->tm_wday = dest->tm_yday = dest->tm_isdst = -1;
}

template <class Convert>
errno_t ConvertTime(struct tm* dest, const __time64_t* source, Convert convert) {
  if (dest == nullptr) return EINVAL;
  if (source == nullptr || !InRange(*source)) {
    Invalidate(dest);
    return EINVAL;
  }
  const time_t t = static_cast<time_t>(*source);
  if (convert(&t, dest) == nullptr) {
    Invalidate(dest);
    return EINVAL;
  }
  return 0;
}

}  // namespace

extern "C" {

__time64_t _time64(__time64_t* destTime) {
  const __time64_t now = static_cast<__time64_t>(time(nullptr));
  if (destTime != nullptr) *destTime = now;
  return now;
}

__time64_t _mktime64(struct tm* timeptr) {
  if (timeptr == nullptr) {
    errno = EINVAL;
    return -1;
  }
  struct tm normalised = *timeptr;
  errno = 0;
  const time_t t = mktime(&normalised);
  // mktime's -1 is also a real time (one second before 1970), which the
  // range test refuses anyway.
  if (!InRange(static_cast<__time64_t>(t))) {
    errno = EINVAL;
    return -1;
  }
  *timeptr = normalised;
  return static_cast<__time64_t>(t);
}

errno_t _localtime64_s(struct tm* tmDest, const __time64_t* sourceTime) {
  return ConvertTime(tmDest, sourceTime, localtime_r);
}

errno_t _gmtime64_s(struct tm* tmDest, const __time64_t* sourceTime) {
  return ConvertTime(tmDest, sourceTime, gmtime_r);
}

// The runtime's answer to a null string: an error value, not a crash.
constexpr int kCompareError = 0x7fffffff;

int _stricmp(const char* string1, const char* string2) {
  if (string1 == nullptr || string2 == nullptr) {
    errno = EINVAL;
    return kCompareError;
  }
  return strcasecmp(string1, string2);
}

int _strnicmp(const char* string1, const char* string2, size_t count) {
  if (string1 == nullptr || string2 == nullptr) {
    errno = EINVAL;
    return kCompareError;
  }
  return strncasecmp(string1, string2, count);
}

int _vsnprintf(char* buffer, size_t count, const char* format, va_list argptr) {
  va_list again;
  va_copy(again, argptr);
  const int length = vsnprintf(buffer, count, format, argptr);
  if (length < 0 || static_cast<size_t>(length) < count) {
    va_end(again);
    return length < 0 ? -1 : length;
  }
  // Too long for the buffer: fill it completely, without the zero.
  std::vector<char> full(static_cast<size_t>(length) + 1);
  vsnprintf(full.data(), full.size(), format, again);
  va_end(again);
  if (count > 0) memcpy(buffer, full.data(), count);
  return static_cast<size_t>(length) == count ? length : -1;
}

int _snprintf(char* buffer, size_t count, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = _vsnprintf(buffer, count, format, args);
  va_end(args);
  return length;
}

int _mkdir(const char* dirname) {
  if (dirname == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return mkdir(dirname, S_IRWXU);
}

}  // extern "C"
