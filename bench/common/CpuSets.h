// Which cores the bench's client and the server it starts run on: the
// process's cores split in two (client first), so that neither takes the
// other's time. ZAZ_BENCH_CLIENT_CPUS and ZAZ_BENCH_SERVER_CPUS ("0,2-3")
// choose them instead. With one core both share it.
#ifndef ZAZ_BENCH_COMMON_CPUSETS_H_
#define ZAZ_BENCH_COMMON_CPUSETS_H_

#include <string>
#include <vector>

namespace zazbench {

struct CpuSets {
  std::vector<int> client;
  std::vector<int> server;

  static CpuSets Choose();
  // Binds the calling thread, and the threads it starts from now on.
  static bool Pin(const std::vector<int>& cpus);
  static std::string Text(const std::vector<int>& cpus);
};

}  // namespace zazbench

#endif  // ZAZ_BENCH_COMMON_CPUSETS_H_
