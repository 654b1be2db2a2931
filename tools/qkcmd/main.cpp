// qkcmd: a command-line host of the library, for trying, scripting and
// debugging commands. Its exit statuses are listed in Outcome.h.
#include <chrono>
#include <cstdio>
#include <string>

#include "AnswerOutput.h"
#include "DataFolder.h"
#include "Demo.h"
#include "Host.h"
#include "Options.h"
#include "Outcome.h"
#include "Printer.h"
#include "ProcessEnd.h"
#include "ProgressLine.h"
#include "Reachability.h"

namespace {

bool g_quiet = false;  // -q: only the reason of a failure on standard error

void Warn(const std::string& warning) {
  if (!warning.empty() && !g_quiet) std::fprintf(stderr, "qkcmd: warning: %s\n", warning.c_str());
}

// How the run ended: its safety net or --duration first, then the last answer.
qkcmd::Outcome RunOutcome(const qkcmd::Options& opts, const qkcmd::RunResult& r) {
  const qkcmd::TaskSpec& spec = opts.task;
  if (r.timedOut && (r.answers == 0 || (spec.count > 0 && r.answers < spec.count))) {
    if (r.timeoutEnded) {
      const long parts = r.progress.partsInOrder();
      const std::string sofar = parts > 0 ? " after part " + std::to_string(parts) + " of " +
                                                std::to_string(r.progress.total())
                                          : std::string();
      return {qkcmd::kExitTimeout, "no answer" + sofar + " within the timeout of " +
                                       std::to_string(spec.timeoutMs) +
                                       " ms, and no report from the library within " +
                                       std::to_string(r.waitedMs) + " ms"};
    }
    return {qkcmd::kExitTimeout, "--duration ended after " + std::to_string(r.answers) + " of " +
                                     std::to_string(spec.count) + " answers"};
  }
  if (r.answers == 0) return {qkcmd::kExitFailed, "the run ended without an answer"};
  return r.outcome;
}

// How long qkcmd waits for the library's end after its run: far more than
// it takes when nothing is left, far less than the wait for WinInet to let
// go of a run that a bound cut off.
constexpr std::chrono::milliseconds kLibraryEndBound(500);

// The reason of a failure on standard error; returns the exit status.
int Report(const qkcmd::Options& opts, bool started, const std::string& error,
           const qkcmd::RunResult& result) {
  if (!started) {
    std::fprintf(stderr, "qkcmd: %s\n", error.c_str());
    return qkcmd::kExitUsage;
  }
  if (!result.outputError.empty()) {
    std::fprintf(stderr, "qkcmd: %s\n", result.outputError.c_str());
    return qkcmd::kExitUsage;
  }
  const qkcmd::Outcome outcome = RunOutcome(opts, result);
  if (outcome.exitCode != qkcmd::kExitOk)
    std::fprintf(stderr, "qkcmd: %s\n", outcome.reason.c_str());
  return outcome.exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  qkcmd::Options opts;
  int rc = qkcmd::ParseOptions(argc, argv, opts);
  if (rc >= 0) return rc;
  if (opts.demo) return qkcmd::RunDemo(opts);
  g_quiet = opts.quiet;

  qkcmd::AnswerOutput output(opts.outputFile, opts.outputDir,
                             opts.task.runMode != DORevEdo::CMD_RUN_ONCE);
  std::string error;
  if (!qkcmd::ApplyNetworkOptions(opts.network, error)) {
    std::fprintf(stderr, "qkcmd: %s\n", error.c_str());
    return qkcmd::kExitUsage;
  }
  if (!output.Open(error)) {
    std::fprintf(stderr, "qkcmd: %s\n", error.c_str());
    return qkcmd::kExitUsage;
  }
  Warn(qkcmd::PrepareDataFolder(opts.dataDir, opts.dataDirNamed));

  qkcmd::Printer printer({opts.json, opts.full, opts.quiet, !opts.outputFile.empty()});
  qkcmd::ProgressLine progress(!opts.json && !opts.quiet && qkcmd::StderrIsTerminal());
  qkcmd::Host host(opts.delivery, printer, progress, &output, opts.verbose && !opts.quiet);
  if (!host.Start(opts.dataDir, opts.app, opts.lang, opts.server, opts.cookie, error)) {
    std::fprintf(stderr, "qkcmd: %s\n", error.c_str());
    return qkcmd::kExitUsage;
  }
  Warn(qkcmd::CheckLogFolder(qkcmd::LogFolderOf(opts.dataDir)));
  if (opts.verbose && !opts.quiet) {
    std::string why;
    const double connectMs = qkcmd::ConnectTimeMs(opts.server, why);
    if (connectMs >= 0) {
      std::fprintf(stderr, "qkcmd: connect to %s: %.1f ms (a connection of qkcmd's own)\n",
                   opts.server.c_str(), connectMs);
    } else {
      std::fprintf(stderr, "qkcmd: connect to %s: %s\n", opts.server.c_str(), why.c_str());
    }
  }
  qkcmd::RunResult result;
  const bool started = host.RunTask(opts.task, result, error);
  const bool stopped = host.StopWithin(kLibraryEndBound);
  const int exitCode = Report(opts, started, error, result);
  // The answer is out: the library may go on waiting without qkcmd.
  if (!stopped) qkcmd::EndProcessNow(exitCode);
  return exitCode;
}
