// Latency of a small command (demo/echo of a few bytes) from Start to its
// complete part, against qkcmd-server in another process: plain libcurl on
// one reused easy handle, the library with one task started again and
// again, and the library with a new task each time. The three take turns
// in rounds, so that drift of the machine falls on all alike. Each prints
// the CPU a command costs here and in the server.
//
//   bench_latency [--runs N] [--samples FILE] [--sides library|both]
//                 [--kinds all|new_task|restarted] [--delivery worker|window]
//
// --samples writes every time as "KIND MICROSECONDS", one a line; --sides
// library leaves libcurl out (for a profile of the library alone); --kinds
// runs only the one library kind named (for a profile of that kind alone).
// --delivery window makes the library's host a GUI host: its sink hears on
// the bench's own thread through a window's messages, rather than on the
// library's worker thread (the default); the kinds' ids get "_window".
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/common/BenchRig.h"
#include "bench/common/CurlCommand.h"
#include "bench/common/LibraryHost.h"
#include "bench/common/ProcessStats.h"
#include "bench/common/Stats.h"

namespace {

using zazbench::Clock;

constexpr int kRound = 50;
const char* const kBody = "ping";

double MicrosSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

struct Kind {
  const char* id;  // for the result line
  const char* name;
  std::vector<double> micros;
  int failed = 0;
  double cpuSeconds = 0;        // this process, over the kind's rounds
  double serverCpuSeconds = 0;  // the server, over the same rounds
  double switches = 0;          // this process's context switches, over the rounds
};

// Adds the CPU of this process and of the server over one round of a kind.
class RoundCpu {
 public:
  RoundCpu(const zazbench::BenchRig& rig, Kind* pKind)
      : m_rig(rig),
        m_pKind(pKind),
        m_client(zazbench::ProcessStats::Now()),
        m_nServer(rig.ServerCpuSeconds()) {}
  ~RoundCpu() {
    const zazbench::ProcessStats now = zazbench::ProcessStats::Now();
    m_pKind->cpuSeconds += now.cpuSeconds - m_client.cpuSeconds;
    m_pKind->switches += static_cast<double>(now.contextSwitches - m_client.contextSwitches);
    m_pKind->serverCpuSeconds += m_rig.ServerCpuSeconds() - m_nServer;
  }
  RoundCpu(const RoundCpu&) = delete;
  RoundCpu& operator=(const RoundCpu&) = delete;

 private:
  const zazbench::BenchRig& m_rig;
  Kind* m_pKind;
  zazbench::ProcessStats m_client;
  double m_nServer;
};

void Print(const Kind& kind, const Kind& curl) {
  const double median = zazbench::Median(kind.micros);
  const double p99 = zazbench::Quantile(kind.micros, 0.99);
  const double curlMedian = zazbench::Median(curl.micros);
  const double commands = static_cast<double>(kind.micros.size() + kind.failed);
  const double cpuUs = commands > 0 ? kind.cpuSeconds * 1e6 / commands : 0;
  const double serverCpuUs = commands > 0 ? kind.serverCpuSeconds * 1e6 / commands : 0;
  const double switches = commands > 0 ? kind.switches / commands : 0;
  std::printf(
      "  %-28s median %8.1f us  p99 %8.1f us  ratio to libcurl %.2f  CPU a command %7.1f us "
      "(server %6.1f us)  context switches a command %5.1f%s\n",
      kind.name, median, p99, curlMedian > 0 ? median / curlMedian : 0, cpuUs, serverCpuUs,
      switches, kind.failed > 0 ? "  (failed runs)" : "");
  zazbench::ResultLine("latency")
      .Add("kind", kind.id)
      .Add("runs", static_cast<double>(kind.micros.size()))
      .Add("failed", kind.failed)
      .Add("median_us", median)
      .Add("p99_us", p99)
      .Add("ratio", curlMedian > 0 ? median / curlMedian : 0)
      .Add("cpu_us", cpuUs)
      .Add("server_cpu_us", serverCpuUs)
      .Add("switches", switches)
      .Print();
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 2000;
  std::string samplesFile;
  bool bCurl = true;
  bool bRestarted = true;
  bool bFresh = true;
  bool bWindow = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--runs") {
      runs = std::atoi(argv[i + 1]);
    } else if (name == "--samples") {
      samplesFile = argv[i + 1];
    } else if (name == "--sides") {
      bCurl = std::string(argv[i + 1]) != "library";
    } else if (name == "--kinds") {
      const std::string kinds = argv[i + 1];
      bRestarted = kinds == "all" || kinds == "restarted";
      bFresh = kinds == "all" || kinds == "new_task";
      if (!bRestarted && !bFresh) runs = 0;
    } else if (name == "--delivery" &&
               (std::string(argv[i + 1]) == "window" || std::string(argv[i + 1]) == "worker")) {
      bWindow = std::string(argv[i + 1]) == "window";
    } else {
      runs = 0;
    }
  }
  if (runs <= 0 || argc % 2 == 0) {
    std::fprintf(stderr,
                 "usage: bench_latency [--runs N] [--samples FILE] [--sides library|both] "
                 "[--kinds all|new_task|restarted] [--delivery worker|window]\n");
    return 2;
  }
  zazbench::BenchRig rig;
  if (!rig.Start()) return 1;
  zazbench::LibraryHost host(rig.Server(), {},
                             bWindow ? zazbench::LibraryHost::Delivery::kWindow
                                     : zazbench::LibraryHost::Delivery::kWorker);
  zazbench::CurlCommand curl(rig.Server(), "demo", "echo", kBody);
  zazbench::TaskSettings settings;
  settings.command = "echo";
  settings.body = kBody;
  DORevEdo::ICmdTask* pRestarted = host.NewTask(settings);
  const auto timeout = std::chrono::seconds(10);

  Kind curlKind{bWindow ? "libcurl_window" : "libcurl", "libcurl, reused easy handle", {}};
  Kind restarted{bWindow ? "restarted_window" : "restarted",
                 bWindow ? "library, window, restarted" : "library, task restarted",
                 {}};
  Kind fresh{bWindow ? "new_task_window" : "new_task",
             bWindow ? "library, window, new task" : "library, new task each time",
             {}};
  // A first round for each, not counted: connections, caches, threads.
  for (int i = 0; i < kRound; ++i) {
    if (bCurl) curl.Run();
    host.RunOnce(pRestarted, timeout);
  }
  for (int done = 0; done < runs; done += kRound) {
    std::optional<RoundCpu> cpu;
    cpu.emplace(rig, &curlKind);
    for (int i = 0; i < kRound && bCurl; ++i) {
      const auto start = Clock::now();
      if (curl.Run())
        curlKind.micros.push_back(MicrosSince(start));
      else
        ++curlKind.failed;
    }
    cpu.emplace(rig, &restarted);
    for (int i = 0; i < kRound && bRestarted; ++i) {
      const auto start = Clock::now();
      if (host.RunOnce(pRestarted, timeout))
        restarted.micros.push_back(MicrosSince(start));
      else
        ++restarted.failed;
    }
    cpu.emplace(rig, &fresh);
    for (int i = 0; i < kRound && bFresh; ++i) {
      const auto start = Clock::now();
      DORevEdo::ICmdTask* pTask = host.NewTask(settings);
      const bool ok = host.RunOnce(pTask, timeout);
      const double micros = MicrosSince(start);
      host.Release(pTask);
      if (ok)
        fresh.micros.push_back(micros);
      else
        ++fresh.failed;
    }
  }
  host.Release(pRestarted);

  std::printf("small command (demo/echo, %zu-byte body), %d runs each\n", std::string(kBody).size(),
              runs);
  for (const Kind* kind : {&curlKind, &restarted, &fresh}) {
    if (!kind->micros.empty() || kind->failed > 0) Print(*kind, curlKind);
  }
  if (!samplesFile.empty()) {
    std::ofstream out(samplesFile);
    for (const Kind* kind : {&curlKind, &restarted, &fresh}) {
      for (double micros : kind->micros) out << kind->id << ' ' << micros << '\n';
    }
  }
  return 0;
}
