// ProcessStats: what this process has used so far, from getrusage and
// /proc/self (status and io).
#ifndef ZAZ_BENCH_COMMON_PROCESSSTATS_H_
#define ZAZ_BENCH_COMMON_PROCESSSTATS_H_

#include <cstdint>

namespace zazbench {

struct ProcessStats {
  double cpuSeconds = 0;      // user and system, every thread
  std::int64_t rssBytes = 0;  // resident now
  std::int64_t peakRssBytes = 0;
  long threads = 0;
  std::int64_t writeBytes = 0;       // sent towards storage (io write_bytes)
  std::int64_t writtenChars = 0;     // passed to write calls (io wchar)
  std::int64_t contextSwitches = 0;  // voluntary and forced, every thread

  static ProcessStats Now();
};

}  // namespace zazbench

#endif  // ZAZ_BENCH_COMMON_PROCESSSTATS_H_
