// Fetches one answer of demo/big through the library, as a host does, and
// prints "bytes=N seconds=S": the time from Start to the last part.
//
//   bench_e2e_host HOST:PORT BODY     (BODY as demo/big takes it, e.g. "32M")
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/common/LibraryHost.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_e2e_host HOST:PORT BODY\n");
    return 2;
  }
  bool ok = false;
  size_t bytes = 0;
  double seconds = 0;
  {
    zazbench::LibraryHost host(argv[1]);
    zazbench::TaskSettings settings;
    settings.command = "big";
    settings.body = argv[2];
    DORevEdo::ICmdTask* pTask = host.NewTask(settings);
    const auto start = zazbench::Clock::now();
    ok = host.RunOnce(pTask, std::chrono::minutes(5));
    seconds = std::chrono::duration<double>(zazbench::Clock::now() - start).count();
    bytes = host.Log().Record(pTask).nBytes;
    host.Release(pTask);
  }
  std::printf("bytes=%zu seconds=%.6f\n", bytes, seconds);
  return ok ? 0 : 1;
}
