#include "bench/common/ProcessStats.h"

#include <sys/resource.h>

#include <fstream>
#include <string>

namespace zazbench {
namespace {

// The number after "name" in a "name value" file, or 0.
std::int64_t Field(const char* pszFile, const std::string& name) {
  std::ifstream in(pszFile);
  std::string key;
  std::int64_t value = 0;
  while (in >> key) {
    // Reading stops only at white space, so the key includes its colon.
    if (key == name) {
      in >> value;
      return value;
    }
    in.ignore(1 << 20, '\n');
  }
  return 0;
}

}  // namespace

ProcessStats ProcessStats::Now() {
  ProcessStats stats;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  stats.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  stats.contextSwitches = static_cast<std::int64_t>(usage.ru_nvcsw + usage.ru_nivcsw);
  stats.rssBytes = Field("/proc/self/status", "VmRSS:") * 1024;
  stats.peakRssBytes = Field("/proc/self/status", "VmHWM:") * 1024;
  stats.threads = static_cast<long>(Field("/proc/self/status", "Threads:"));
  stats.writeBytes = Field("/proc/self/io", "write_bytes:");
  stats.writtenChars = Field("/proc/self/io", "wchar:");
  return stats;
}

}  // namespace zazbench
