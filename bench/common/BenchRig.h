// BenchRig: how every native bench starts. This process is bound to the
// client cores, libcurl is set up, and qkcmd-server runs as a child on the
// server cores.
#ifndef ZAZ_BENCH_COMMON_BENCHRIG_H_
#define ZAZ_BENCH_COMMON_BENCHRIG_H_

#include <string>
#include <vector>

#include "bench/common/CpuSets.h"
#include "bench/common/ServerProcess.h"

namespace zazbench {

class BenchRig {
 public:
  BenchRig() = default;
  ~BenchRig();
  BenchRig(const BenchRig&) = delete;
  BenchRig& operator=(const BenchRig&) = delete;

  // Prints the cores chosen; false (with a message on standard error) when
  // the server does not start.
  bool Start(const std::vector<std::string>& serverArgs = {});
  const std::string& Server() const { return m_server.Address(); }
  double ServerCpuSeconds() const { return m_server.CpuSeconds(); }

 private:
  CpuSets m_cpus;
  ServerProcess m_server;
  bool m_bCurl = false;
};

}  // namespace zazbench

#endif  // ZAZ_BENCH_COMMON_BENCHRIG_H_
