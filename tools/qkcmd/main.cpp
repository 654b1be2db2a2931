// qkcmd: a command-line host of the library, for trying, scripting and
// debugging commands.
#include <cstdio>
#include <filesystem>
#include <string>

#include "Demo.h"
#include "Host.h"
#include "Options.h"
#include "Printer.h"
#include "Reachability.h"

namespace {

// 0: the last answer was a complete result or a 304; 1: a 500 status;
// 3: --duration ended before --count answers, or a once run's --timeout
// before its answer.
int ExitStatus(const qkcmd::TaskSpec& spec, const qkcmd::RunResult& r) {
  if (r.timedOut && (r.answers == 0 || (spec.count > 0 && r.answers < spec.count))) return 3;
  if (r.lastAnswerCode == 200 || r.lastAnswerCode == 304) return 0;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  qkcmd::Options opts;
  int rc = qkcmd::ParseOptions(argc, argv, opts);
  if (rc >= 0) return rc;
  if (opts.demo) return qkcmd::RunDemo(opts);

  if (!opts.outputDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(opts.outputDir, ec);
    if (ec) {
      std::fprintf(stderr, "qkcmd: cannot create the output folder %s\n", opts.outputDir.c_str());
      return 2;
    }
  }

  qkcmd::Printer printer(opts.json, opts.outputDir);
  qkcmd::Host host(opts.delivery, printer, opts.verbose);
  std::string error;
  if (!host.Start(opts.dataDir, opts.app, opts.lang, opts.server, opts.cookie, error)) {
    std::fprintf(stderr, "qkcmd: %s\n", error.c_str());
    return 2;
  }
  qkcmd::RunResult result;
  bool started = host.RunTask(opts.task, result, error);
  host.Stop();
  if (!started) {
    std::fprintf(stderr, "qkcmd: %s\n", error.c_str());
    return 2;
  }
  if (!result.endedEarly.empty()) std::fprintf(stderr, "qkcmd: %s\n", result.endedEarly.c_str());
  if (result.timeoutEnded) {
    const std::string sofar = result.progress.partsInOrder() > 0
                                  ? " after part " +
                                        std::to_string(result.progress.partsInOrder()) + " of " +
                                        std::to_string(result.progress.total())
                                  : std::string();
    std::fprintf(stderr, "qkcmd: no answer%s within the timeout of %ld ms\n", sofar.c_str(),
                 opts.task.timeoutMs);
  }
  std::string reason;
  if (result.unreachable && !qkcmd::CanConnect(opts.server, reason)) {
    std::fprintf(stderr, "qkcmd: cannot reach the server %s: %s\n", opts.server.c_str(),
                 reason.c_str());
  }
  return ExitStatus(opts.task, result);
}
