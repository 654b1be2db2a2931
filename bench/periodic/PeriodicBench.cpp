// N periodic tasks (demo/echo of a few bytes, period 1 s unless told) run
// for a while against qkcmd-server in another process. Prints the cores
// used (CPU time over wall time), resident memory and threads at their
// highest, the memory per task, and the share of runs that ended within
// 1.2 periods of the task's previous one (a run that never came counts as
// late).
//
//   bench_periodic [--tasks N] [--seconds S] [--period-ms MS]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/BenchRig.h"
#include "bench/common/LibraryHost.h"
#include "bench/common/ProcessStats.h"
#include "bench/common/Stats.h"

namespace {

using zazbench::Clock;

struct Options {
  long tasks = 1000;
  double seconds = 10;
  long periodMs = 1000;
};

bool ParseOptions(int argc, char** argv, Options* pOptions) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--tasks") {
      pOptions->tasks = std::atol(argv[i + 1]);
    } else if (name == "--seconds") {
      pOptions->seconds = std::atof(argv[i + 1]);
    } else if (name == "--period-ms") {
      pOptions->periodMs = std::atol(argv[i + 1]);
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && pOptions->tasks > 0 && pOptions->seconds > 0 && pOptions->periodMs > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr, "usage: bench_periodic [--tasks N] [--seconds S] [--period-ms MS]\n");
    return 2;
  }
  zazbench::BenchRig rig;
  if (!rig.Start()) return 1;
  zazbench::LibraryHost host(rig.Server());
  const zazbench::ProcessStats idle = zazbench::ProcessStats::Now();

  zazbench::TaskSettings settings;
  settings.command = "echo";
  settings.body = "tick";
  settings.nRunMode = DORevEdo::CMD_RUN_PERIODIC;
  settings.nIntervalMs = options.periodMs;
  std::vector<DORevEdo::ICmdTask*> tasks;
  tasks.reserve(static_cast<size_t>(options.tasks));
  for (long i = 0; i < options.tasks; ++i) tasks.push_back(host.NewTask(settings));
  const zazbench::ProcessStats created = zazbench::ProcessStats::Now();
  const auto start = Clock::now();
  for (DORevEdo::ICmdTask* pTask : tasks) pTask->Start();

  // Samples the process ten times a second while the tasks run.
  const auto end = start + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(options.seconds));
  std::int64_t peakRss = 0;
  long peakThreads = 0;
  const zazbench::ProcessStats first = zazbench::ProcessStats::Now();
  for (auto next = start; next < end;) {
    next += std::chrono::milliseconds(100);
    std::this_thread::sleep_until(std::min(next, end));
    const zazbench::ProcessStats now = zazbench::ProcessStats::Now();
    peakRss = std::max(peakRss, now.rssBytes);
    peakThreads = std::max(peakThreads, now.threads);
  }
  const zazbench::ProcessStats last = zazbench::ProcessStats::Now();
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  for (DORevEdo::ICmdTask* pTask : tasks) pTask->Stop();

  // Lateness, from the answers' ends.
  const double period = static_cast<double>(options.periodMs) / 1000;
  const long expected = static_cast<long>(options.seconds / period);
  long onTime = 0, counted = 0, answers = 0, failed = 0;
  for (DORevEdo::ICmdTask* pTask : tasks) {
    const zazbench::TaskRecord record = host.Log().Record(pTask);
    answers += record.nAnswers;
    failed += record.nFailed;
    for (size_t i = 1; i < record.ends.size(); ++i) {
      const double gap = std::chrono::duration<double>(record.ends[i] - record.ends[i - 1]).count();
      if (gap <= 1.2 * period) ++onTime;
      ++counted;
    }
    // The first answer opens the count; missing ones after it are late.
    const long missing =
        expected - 1 - static_cast<long>(record.ends.size()) + (record.ends.empty() ? 0 : 1);
    if (missing > 0) counted += missing;
  }
  for (DORevEdo::ICmdTask* pTask : tasks) host.Release(pTask);

  const double cores = (last.cpuSeconds - first.cpuSeconds) / wall;
  const double onTimeShare = counted > 0 ? 100.0 * static_cast<double>(onTime) / counted : 0;
  const double perTaskKib =
      static_cast<double>(peakRss - idle.rssBytes) / 1024 / static_cast<double>(options.tasks);
  const double createdKib = static_cast<double>(created.rssBytes - idle.rssBytes) / 1024 /
                            static_cast<double>(options.tasks);
  std::printf(
      "%ld periodic tasks, period %ld ms, %.1f s: %.3f cores, RSS %.1f MB at most "
      "(%.1f KiB a task; %.1f KiB once created, before running), %ld threads at most, "
      "%ld answers (%ld failed), %.2f%% of runs within 1.2 periods\n",
      options.tasks, options.periodMs, wall, cores, static_cast<double>(peakRss) / 1e6, perTaskKib,
      createdKib, peakThreads, answers, failed, onTimeShare);
  zazbench::ResultLine("periodic")
      .Add("tasks", static_cast<double>(options.tasks))
      .Add("seconds", wall)
      .Add("cores", cores)
      .Add("rss_mb", static_cast<double>(peakRss) / 1e6)
      .Add("kib_per_task", perTaskKib)
      .Add("kib_per_created_task", createdKib)
      .Add("threads", static_cast<double>(peakThreads))
      .Add("answers", static_cast<double>(answers))
      .Add("failed", static_cast<double>(failed))
      .Add("on_time_pct", onTimeShare)
      .Print();
  return 0;
}
