// N periodic tasks (demo/echo of a few bytes, period 1 s unless told) run
// for a while against qkcmd-server in another process. Prints the cores
// used (CPU time over wall time) here and in the server, resident memory
// and threads at their highest, the memory per task, and how late the runs
// are against each task's own deadlines (its Start plus k periods): the
// share of deadlines answered within 200 ms and within 500 ms (a deadline
// with no answer before the next counts as late).
//
// With --once, N once-tasks are started together instead, and the bench
// waits for every answer: the threads at their highest and the answers
// that came whole.
//
// --max-transfers sets the runs on the network at once (the library's
// default otherwise), for a comparison.
//
//   bench_periodic [--tasks N] [--seconds S] [--period-ms MS] [--once 1]
//                  [--max-transfers N]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ZAZadIve_c.h"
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
  bool once = false;
  int maxTransfers = 0;  // 0: the library's default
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
    } else if (name == "--max-transfers") {
      pOptions->maxTransfers = std::atoi(argv[i + 1]);
    } else if (name == "--once") {
      pOptions->once = std::atol(argv[i + 1]) != 0;
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && pOptions->tasks > 0 && pOptions->seconds > 0 && pOptions->periodMs > 0;
}

// Samples the process ten times a second until `end` or until `done` says
// so; the highest resident memory and thread count.
template <class Done>
void SamplePeaks(Clock::time_point end, const Done& done, std::int64_t* pRss, long* pThreads) {
  for (auto next = Clock::now(); next < end && !done();) {
    next += std::chrono::milliseconds(100);
    std::this_thread::sleep_until(std::min(next, end));
    const zazbench::ProcessStats now = zazbench::ProcessStats::Now();
    *pRss = std::max(*pRss, now.rssBytes);
    *pThreads = std::max(*pThreads, now.threads);
  }
}

// Lateness of each deadline of a task started at `start`: the earliest
// answer that ended at or after it and before the next one.
struct Lateness {
  long deadlines = 0;
  long within200 = 0;
  long within500 = 0;

  void Add(Clock::time_point start, const std::vector<Clock::time_point>& ends, double period,
           Clock::time_point last) {
    const double span = std::chrono::duration<double>(last - start).count();
    // Deadlines whose whole period lies within the measurement.
    const long count = span >= period ? static_cast<long>(span / period) : 0;
    std::vector<double> best(static_cast<size_t>(count), -1);
    for (const Clock::time_point& end : ends) {
      const double since = std::chrono::duration<double>(end - start).count();
      if (since < 0) continue;
      const long k = static_cast<long>(since / period);
      if (k >= count) continue;
      const double late = since - static_cast<double>(k) * period;
      double& slot = best[static_cast<size_t>(k)];
      if (slot < 0 || late < slot) slot = late;
    }
    deadlines += count;
    for (double late : best) {
      if (late < 0) continue;
      if (late <= 0.2) ++within200;
      if (late <= 0.5) ++within500;
    }
  }
  double Pct(long n) const {
    return deadlines > 0 ? 100.0 * static_cast<double>(n) / deadlines : 0;
  }
};

int RunOnceTasks(const Options& options, zazbench::BenchRig& rig, zazbench::LibraryHost& host) {
  zazbench::TaskSettings settings;
  settings.command = "echo";
  settings.body = "once";
  std::vector<DORevEdo::ICmdTask*> tasks;
  for (long i = 0; i < options.tasks; ++i) tasks.push_back(host.NewTask(settings));
  const zazbench::ProcessStats first = zazbench::ProcessStats::Now();
  const double serverFirst = rig.ServerCpuSeconds();
  const auto start = Clock::now();
  for (DORevEdo::ICmdTask* pTask : tasks) pTask->Start();
  std::atomic<bool> bDone{false};
  std::int64_t peakRss = 0;
  long peakThreads = 0;
  std::thread sampler([&] {
    SamplePeaks(
        start + std::chrono::minutes(10), [&] { return bDone.load(); }, &peakRss, &peakThreads);
  });
  long answers = 0, failed = 0;
  for (DORevEdo::ICmdTask* pTask : tasks) {
    host.Log().WaitAnswers(pTask, 1, std::chrono::minutes(2));
    long nFailed = 0;
    answers += host.Log().Answers(pTask, &nFailed);
    failed += nFailed;
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  bDone = true;
  sampler.join();
  const zazbench::ProcessStats last = zazbench::ProcessStats::Now();
  peakThreads = std::max(peakThreads, last.threads);
  const double cores = (last.cpuSeconds - first.cpuSeconds) / wall;
  const double serverCores = (rig.ServerCpuSeconds() - serverFirst) / wall;
  for (DORevEdo::ICmdTask* pTask : tasks) host.Release(pTask);
  std::printf(
      "%ld once-tasks started together: all answered in %.2f s, %ld answers (%ld failed), %ld "
      "threads at most, RSS %.1f MB at most, %.3f cores (server %.3f)\n",
      options.tasks, wall, answers, failed, peakThreads, static_cast<double>(peakRss) / 1e6, cores,
      serverCores);
  zazbench::ResultLine("once_burst")
      .Add("tasks", static_cast<double>(options.tasks))
      .Add("seconds", wall)
      .Add("answers", static_cast<double>(answers))
      .Add("failed", static_cast<double>(failed))
      .Add("threads", static_cast<double>(peakThreads))
      .Add("rss_mb", static_cast<double>(peakRss) / 1e6)
      .Add("cores", cores)
      .Add("server_cores", serverCores)
      .Print();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: bench_periodic [--tasks N] [--seconds S] [--period-ms MS] [--once 1] "
                 "[--max-transfers N]\n");
    return 2;
  }
  zazbench::BenchRig rig;
  if (!rig.Start()) return 1;
  if (options.maxTransfers > 0 && zaz_set_max_transfers(options.maxTransfers) != ZAZ_OK) return 2;
  zazbench::LibraryHost host(rig.Server());
  if (options.once) return RunOnceTasks(options, rig, host);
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
  std::vector<Clock::time_point> starts;
  starts.reserve(tasks.size());
  const zazbench::ProcessStats first = zazbench::ProcessStats::Now();
  const double serverFirst = rig.ServerCpuSeconds();
  const auto start = Clock::now();
  for (DORevEdo::ICmdTask* pTask : tasks) {
    starts.push_back(Clock::now());
    pTask->Start();
  }

  const auto end = start + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(options.seconds));
  std::int64_t peakRss = 0;
  long peakThreads = 0;
  SamplePeaks(
      end, [] { return false; }, &peakRss, &peakThreads);
  const zazbench::ProcessStats last = zazbench::ProcessStats::Now();
  const double serverLast = rig.ServerCpuSeconds();
  const auto stopped = Clock::now();
  const double wall = std::chrono::duration<double>(stopped - start).count();
  for (DORevEdo::ICmdTask* pTask : tasks) pTask->Stop();

  const double period = static_cast<double>(options.periodMs) / 1000;
  Lateness lateness;
  long answers = 0, failed = 0;
  for (size_t i = 0; i < tasks.size(); ++i) {
    const zazbench::TaskRecord record = host.Log().Record(tasks[i]);
    answers += record.nAnswers;
    failed += record.nFailed;
    lateness.Add(starts[i], record.ends, period, stopped);
  }
  for (DORevEdo::ICmdTask* pTask : tasks) host.Release(pTask);

  const double cores = (last.cpuSeconds - first.cpuSeconds) / wall;
  const double serverCores = (serverLast - serverFirst) / wall;
  const double perTaskKib =
      static_cast<double>(peakRss - idle.rssBytes) / 1024 / static_cast<double>(options.tasks);
  const double createdKib = static_cast<double>(created.rssBytes - idle.rssBytes) / 1024 /
                            static_cast<double>(options.tasks);
  std::printf(
      "%ld periodic tasks, period %ld ms, %.1f s: %.3f cores (server %.3f), RSS %.1f MB at most "
      "(%.1f KiB a task; %.1f KiB once created, before running), %ld threads at most, "
      "%ld answers (%ld failed), of %ld deadlines %.2f%% answered within 200 ms, %.2f%% within "
      "500 ms\n",
      options.tasks, options.periodMs, wall, cores, serverCores, static_cast<double>(peakRss) / 1e6,
      perTaskKib, createdKib, peakThreads, answers, failed, lateness.deadlines,
      lateness.Pct(lateness.within200), lateness.Pct(lateness.within500));
  zazbench::ResultLine("periodic")
      .Add("tasks", static_cast<double>(options.tasks))
      .Add("seconds", wall)
      .Add("cores", cores)
      .Add("server_cores", serverCores)
      .Add("rss_mb", static_cast<double>(peakRss) / 1e6)
      .Add("kib_per_task", perTaskKib)
      .Add("kib_per_created_task", createdKib)
      .Add("threads", static_cast<double>(peakThreads))
      .Add("answers", static_cast<double>(answers))
      .Add("failed", static_cast<double>(failed))
      .Add("deadlines", static_cast<double>(lateness.deadlines))
      .Add("within_200ms_pct", lateness.Pct(lateness.within200))
      .Add("within_500ms_pct", lateness.Pct(lateness.within500))
      .Print();
  return 0;
}
