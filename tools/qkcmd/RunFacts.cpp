/*
 * Take searches each log line for fixed phrases and keeps what the latest match said, while the
 * two time functions give milliseconds since midnight on one scale, so that a logged time can be
 * compared with the present one.
 */
#include "RunFacts.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace qkcmd {
namespace {

bool Has(const std::string& line, const std::string& text) {
  return line.find(text) != std::string::npos;
}

}  // namespace

long LineTimeOfDayMs(const std::string& line) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  // The time stamp fills 23 characters, and a line that lacks one of its seven numbers has no
  // time.
  if (line.size() < 23 || std::sscanf(line.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%3d", &y, &mo, &d, &h,
                                      &mi, &s, &ms) != 7) {
    return -1;
  }
  // 01:02:03.004 gives 3723004.
  return ((h * 60L + mi) * 60L + s) * 1000L + ms;
}

long NowTimeOfDayMs() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  const long ms = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  return ((local.tm_hour * 60L + local.tm_min) * 60L + local.tm_sec) * 1000L + ms;
}

void RunFacts::Take(const std::string& line, long taskId) {
  // The brackets keep task 1 from matching [12].
  const std::string task = "[" + std::to_string(taskId) + "]";
  // The request's line is written as it goes out.
  if (Has(line, task + "HttpRequest URL[")) {
    requestSent = true;
    requestAtMs = LineTimeOfDayMs(line);
  }
  // This phrase is matched whatever the task.
  const std::string refused = "Connect refused, disconnected: ";
  if (size_t at = line.find(refused); at != std::string::npos) {
    refusedConnect = line.substr(at + refused.size());
  }
}

}  // namespace qkcmd
