#include "Options.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace qkcmd {
namespace {

int UsageError(const std::string& message) {
  std::fprintf(stderr, "qkcmd: %s (see qkcmd --help)\n", message.c_str());
  return 2;
}

bool ReadWhole(std::istream& in, std::string& out) {
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The cookie file holds the value on its first line.
bool ReadCookieFile(const std::string& path, std::string& cookie) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::getline(in, cookie);
  while (!cookie.empty() && (cookie.back() == '\r' || cookie.back() == '\n')) cookie.pop_back();
  return true;
}

}  // namespace

std::string DefaultDataDir() {
#if defined(_WIN32)
  if (const char* local = std::getenv("LOCALAPPDATA"); local && *local) {
    return std::string(local) + "\\qkcmd";
  }
  return ".\\qkcmd-data";
#else
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) {
    return std::string(xdg) + "/qkcmd";
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::string(home) + "/.cache/qkcmd";
  }
  return "./qkcmd-data";
#endif
}

int ParseOptions(int argc, char** argv, Options& opts) {
  CLI::App app{
      "qkcmd: run one command through the ZAZadIve library and print what its sinks receive.\n"
      "  qkcmd [options] MODULE COMMAND\n"
      "  qkcmd demo        walk through the library against a built-in server",
      "qkcmd"};
  app.set_help_flag("-h,--help", "Print this help and exit");

  std::string cookieFile, bodyFile, mode = "once", delivery = "window";
  bool haveBody = false;
  long count = -1;
  std::string module, command;

  app.add_option("-s,--server", opts.server, "Command server, HOST[:PORT][/PREFIX]");
  app.add_option("--cookie-file", cookieFile,
                 "File whose first line is the cookie (else $QKCMD_COOKIE); never printed");
  app.add_option("--app", opts.app, "Application name")->capture_default_str();
  app.add_option("--lang", opts.lang, "Language code (empty: the library's default)");
  app.add_option("-d,--data-dir", opts.dataDir,
                 "Data directory (default: " + DefaultDataDir() + ")");
  auto* bodyOpt = app.add_option("-b,--body", opts.task.body, "Request body");
  auto* bodyFileOpt =
      app.add_option("--body-file", bodyFile, "Request body from a file ('-' for standard input)");
  bodyOpt->excludes(bodyFileOpt);
  app.add_option("-k,--cache-key", opts.task.cacheKey, "Cache key (enables the disk cache)");
  app.add_option("-u,--uid", opts.task.userId, "User identifier");
  app.add_option("-m,--mode", mode, "Run mode")
      ->check(CLI::IsMember({"once", "periodic", "refresh"}))
      ->capture_default_str();
  app.add_option("-i,--interval", opts.task.intervalMs, "Period of a periodic task, milliseconds")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--timeout", opts.task.timeoutMs,
                 "Request timeout, milliseconds; a once run waits no longer for its answer "
                 "(and a second for the library's report)")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("-n,--count", count,
                 "Stop after N answers (default 1 for once, unlimited otherwise)")
      ->check(CLI::PositiveNumber);
  app.add_option("--duration", opts.task.duration, "Stop after SEC seconds")
      ->check(CLI::PositiveNumber);
  app.add_option("--delivery", delivery,
                 "window: through the UI channel to a message window; worker: on the "
                 "service's worker thread")
      ->check(CLI::IsMember({"window", "worker"}))
      ->capture_default_str();
  app.add_option("-o,--output", opts.outputDir, "Also write each part to DIR/<seq>.bin");
  app.add_flag("--json", opts.json, "One JSON object a line for every event, nothing else");
  app.add_flag("-v,--verbose", opts.verbose, "The library's log lines on standard error too");
  app.add_option("MODULE", module, "Module of the command (or 'demo')");
  app.add_option("COMMAND", command, "Command name");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::string what = e.what();
    return UsageError(what.empty() ? "bad command line" : what);
  }

  opts.demo = module == "demo" && command.empty();
  if (opts.demo) return -1;

  if (module.empty() || command.empty()) return UsageError("MODULE and COMMAND are required");
  if (opts.server.empty()) return UsageError("--server HOST[:PORT][/PREFIX] is required");
  opts.task.module = module;
  opts.task.command = command;

  if (!cookieFile.empty()) {
    if (!ReadCookieFile(cookieFile, opts.cookie)) {
      return UsageError("cannot read the cookie file " + cookieFile);
    }
  } else if (const char* env = std::getenv("QKCMD_COOKIE")) {
    opts.cookie = env;
  }

  if (!bodyFile.empty()) {
    bool ok;
    if (bodyFile == "-") {
      std::ios::sync_with_stdio(false);
      std::cin >> std::noskipws;
      ok = ReadWhole(std::cin, opts.task.body);
    } else {
      std::ifstream in(bodyFile, std::ios::binary);
      ok = in && ReadWhole(in, opts.task.body);
    }
    if (!ok) return UsageError("cannot read the body file " + bodyFile);
  }
  haveBody = !opts.task.body.empty();
  if (!haveBody) {
    return UsageError(
        "the request body is empty, and the library sends nothing without one; give -b TEXT or "
        "--body-file FILE");
  }

  opts.task.runMode = mode == "periodic" ? 1 : mode == "refresh" ? 2 : 0;
  if (opts.task.runMode == 1 && opts.task.intervalMs <= 0) {
    return UsageError("a periodic run needs --interval MS");
  }
  opts.task.count = count > 0 ? count : (opts.task.runMode == 0 ? 1 : 0);
  opts.delivery = delivery == "worker" ? Delivery::kWorker : Delivery::kWindow;
  if (opts.dataDir.empty()) opts.dataDir = DefaultDataDir();
  return -1;
}

}  // namespace qkcmd
