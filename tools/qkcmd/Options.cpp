/*
 * Turns argv, the environment and the files they name into a checked Options, or into an exit
 * status. ParseOptions passes one Options and one CommandLine through the stages: DefineOptions
 * ties their fields to the parser, ParseArguments fills them, CheckSettings tests how they fit
 * together, ReadInputs loads the cookie, proxy password and body, and Finish derives the run mode,
 * count and delivery. From ParseArguments on, a stage returns -1 to go on, and the first other
 * status ends the chain.
 */
#include "Options.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "Outcome.h"
#include "Version.h"
#include "tools/common/ServerAddress.h"

namespace qkcmd {
namespace {

int UsageError(const std::string& message) {
  std::fprintf(stderr, "qkcmd: %s (see qkcmd --help)\n", message.c_str());
  return kExitUsage;
}

bool ReadWhole(std::istream& in, std::string& out) {
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The cookie file holds the value on its first line. False with a reason.
bool ReadCookieFile(const std::string& path, std::string& cookie, std::string& error) {
  std::error_code ec;
  const auto type = std::filesystem::status(path, ec).type();
  if (type == std::filesystem::file_type::not_found) {
    error = "the cookie file " + path + " does not exist";
    return false;
  }
  // On Linux a folder can be opened for reading, so without this test the read would yield nothing
  // and the file would be reported as empty.
  if (type == std::filesystem::file_type::directory) {
    error = "the cookie file " + path + " is a folder, not a file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the cookie file " + path + ": " + std::strerror(errno);
    return false;
  }
  // Binary mode keeps the '\r' of a CRLF file and getline removes only the '\n': "abc\r\n" arrives
  // as "abc\r" and the loop below cuts it to "abc".
  std::getline(in, cookie);
  while (!cookie.empty() && (cookie.back() == '\r' || cookie.back() == '\n')) cookie.pop_back();
  if (cookie.empty()) {
    error = "the cookie file " + path + " is empty; its first line must hold the cookie";
    return false;
  }
  return true;
}

// A whole number of at least `least`, said plainly when it is not.
CLI::Validator AtLeast(long least) {
  return CLI::Validator(
      [least](std::string& text) -> std::string {
        char* end = nullptr;
        // strtol sets errno on overflow but does not clear it on success, so an old value would
        // make a good number fail.
        errno = 0;
        const long value = std::strtol(text.c_str(), &end, 10);
        // With least 1, "12x" fails because end stops at the x, a number too large for a long
        // fails on errno, and "0" fails on the range.
        if (text.empty() || *end != '\0' || errno != 0 || value < least) {
          return "must be a whole number of at least " + std::to_string(least) + ", not " + text;
        }
        return std::string();
      },
      "");
}

CLI::Validator PositiveSeconds() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        // Written as !(value > 0) so that "nan", which strtod accepts, is refused too. Fractions
        // pass: "0.5" is half a second.
        if (text.empty() || *end != '\0' || !(value > 0)) {
          return "must be a number of seconds above 0, not " + text;
        }
        return std::string();
      },
      "");
}

}  // namespace

// A variable that is set but empty counts as unset. With no XDG_CACHE_HOME and HOME=/home/u the
// result is /home/u/.cache/qkcmd. Only the path is built; no folder is made here.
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

namespace {

// What the command line holds beyond Options itself, until it is checked.
struct CommandLine {
  std::string cookieFile, cookieArg, bodyFile, mode = "once", delivery = "window";
  // Stays -1 when --count is not given. The parser admits only values from 1 up, so Finish can
  // tell the two cases apart.
  long count = -1;
  std::string module, command;
  CLI::Option* cookieOpt = nullptr;
  CLI::Option* dataOpt = nullptr;
  CLI::Option* speedLimitOpt = nullptr;
  CLI::Option* speedTimeOpt = nullptr;
};

// The parser keeps references to the fields of opts and x and writes to them while parsing, so
// both must stay in place until then. capture_default_str shows the value a field holds at this
// moment. The Option pointers stored in x belong to app and must not be used after it is gone.
void DefineOptions(CLI::App& app, Options& opts, CommandLine& x) {
  app.set_help_flag("-h,--help", "Print this help and exit");
  app.footer(
      "Exit status: 0 complete or unchanged, 1 the command failed at the server, 2 usage "
      "error,\n3 time-out, 4 server unreachable, 5 HTTP status, 6 answer cut short or damaged, "
      "7 other\nfailure, 8 TLS; the reason is one line on standard error.");
  app.set_version_flag("--version", VersionText(), "Print the version and exit");

  app.add_option("-s,--server", opts.server,
                 "Command server, [http://|https://]HOST[:PORT][/PREFIX]");
  app.add_option("--cookie-file", x.cookieFile,
                 "File whose first line is the cookie (else $QKCMD_COOKIE); never printed");
  // Because the parser knows --cookie, it reaches CheckSettings, which refuses it with a reason,
  // instead of ending as an unknown option. The empty group keeps it out of the help.
  x.cookieOpt = app.add_option("--cookie", x.cookieArg)->group("");
  app.add_option("--app", opts.app, "Application name")->capture_default_str();
  app.add_option("--lang", opts.lang, "Language code (empty: the library's default)");
  x.dataOpt = app.add_option("-d,--data-dir", opts.dataDir,
                             "Data folder, for the cache and the log in its Log folder "
                             "(default: " +
                                 DefaultDataDir() + ")");
  auto* bodyOpt = app.add_option("-b,--body", opts.task.body, "Request body");
  auto* bodyFileOpt = app.add_option("--body-file", x.bodyFile,
                                     "Request body from a file ('-' for standard input)");
  bodyOpt->excludes(bodyFileOpt);
  app.add_option("-k,--cache-key", opts.task.cacheKey, "Cache key (enables the disk cache)");
  app.add_option("-u,--uid", opts.task.userId, "User identifier");
  app.add_option("-m,--mode", x.mode, "Run mode")
      ->check(CLI::IsMember({"once", "periodic", "refresh"}))
      ->capture_default_str();
  app.add_option("-i,--interval", opts.task.intervalMs, "Period of a periodic task, milliseconds")
      ->check(AtLeast(0));
  app.add_option("--timeout", opts.task.timeoutMs,
                 "Request timeout, milliseconds: the longest the connection or the answer may "
                 "stay silent")
      ->check(AtLeast(1))
      ->capture_default_str();
  app.add_option("--max-time", opts.task.maxTimeMs,
                 "End a run that is not over this many milliseconds after its request went "
                 "out (default: no such bound)")
      ->check(AtLeast(1));
  x.speedLimitOpt =
      app.add_option("--speed-limit", opts.task.speedLimit,
                     "End a run whose answer brings fewer than BYTES a second over --speed-time "
                     "seconds (default 30)")
          ->check(AtLeast(1));
  x.speedTimeOpt = app.add_option("--speed-time", opts.task.speedTime,
                                  "The span of --speed-limit, seconds (alone: 1 byte a second)")
                       ->check(AtLeast(1));
  app.add_option("-n,--count", x.count,
                 "Stop after N answers (default 1 for once, unlimited otherwise)")
      ->check(AtLeast(1));
  app.add_option("--duration", opts.task.duration, "Stop after SEC seconds")
      ->check(PositiveSeconds());
  app.add_option("--delivery", x.delivery,
                 "window: through the UI channel to a message window; worker: on the "
                 "service's worker thread")
      ->check(CLI::IsMember({"window", "worker"}))
      ->capture_default_str();
  app.add_option("-o,--output", opts.outputFile,
                 "Write the parts of each complete answer, joined, to FILE ('-' for standard "
                 "output, which then carries nothing else)");
  app.add_option("--output-dir", opts.outputDir,
                 "Write each part to DIR/<seq>.bin (periodic: DIR/<answer>/<seq>.bin); qkcmd "
                 "makes DIR, not its parents");
  app.add_flag("--json", opts.json, "One JSON object a line for every event, nothing else");
  app.add_flag("--full", opts.full, "Whole text parts, not their first 4,096 bytes");
  app.add_flag("-v,--verbose", opts.verbose,
               "The library's log lines on standard error, and for each answer its HTTP "
               "status, source (server or cache), timings and the log file");
  app.add_flag("-q,--quiet", opts.quiet,
               "Nothing on standard output but the answer of -o -, nothing on standard error but "
               "the reason of a failure");
  app.add_option("--cacert", opts.network.caFile,
                 "PEM file of CA certificates trusted beside the system's store (Linux)");
  app.add_option("--proxy-user", opts.network.proxyUser,
                 "User for a proxy that asks for credentials (407)");
  app.add_option("--proxy-password-file", opts.network.passwordFile,
                 "File whose first line is the proxy's password (else $QKCMD_PROXY_PASSWORD); "
                 "never printed");
  // Neither positional is marked as required, since "qkcmd demo" has no COMMAND; CheckSettings
  // reports a missing one.
  app.add_option("MODULE", x.module, "Module of the command (or 'demo')");
  app.add_option("COMMAND", x.command, "Command name");
}

// -1 when the arguments parse, else the exit status.
int ParseArguments(CLI::App& app, int argc, char** argv) {
  // Success and ExtrasError derive from ParseError, so they have to be caught before it. Success
  // covers --help and --version, for which app.exit prints the text and returns 0.
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ExtrasError& e) {
    for (const std::string& extra : app.remaining()) {
      // A lone "-" is not taken for an option; it falls through to the message about MODULE and
      // COMMAND.
      if (extra.size() > 1 && extra[0] == '-') return UsageError("unknown option " + extra);
    }
    return UsageError(std::string(e.what()) +
                      "; qkcmd takes MODULE and COMMAND, the rest goes in options");
  } catch (const CLI::ParseError& e) {
    std::string what = e.what();
    return UsageError(what.empty() ? "bad command line" : what);
  }
  return -1;
}

// The settings given, checked: -1, or a usage error's status.
int CheckSettings(Options& opts, const CommandLine& x) {
  // count() tells whether the option was given at all, even with an empty value. The test comes
  // before the demo is chosen, so it holds there too.
  if (x.cookieOpt->count() > 0) {
    return UsageError(
        "the cookie is never taken from the command line, where other users can see it; put "
        "it in a file for --cookie-file FILE, or in $QKCMD_COOKIE");
  }
  opts.dataDirNamed = x.dataOpt->count() > 0;
  // Either half of the progress bound completes the other: --speed-limit 500 alone means 500 bytes
  // a second over 30 seconds, and --speed-time 10 alone means 1 byte a second over 10 seconds.
  // With both given, neither line acts.
  if (x.speedLimitOpt->count() > 0 && x.speedTimeOpt->count() == 0) opts.task.speedTime = 30;
  if (x.speedTimeOpt->count() > 0 && x.speedLimitOpt->count() == 0) opts.task.speedLimit = 1;

  // The word demo is special only without a COMMAND, server or body. "demo list" with a server and
  // a body is an ordinary command of a module called demo, while demo with a server but no COMMAND
  // ends in the error below.
  opts.demo = x.module == "demo" && x.command.empty() && opts.server.empty() &&
              opts.task.body.empty() && x.bodyFile.empty();
  if (opts.demo) return -1;

  if (x.module.empty()) return UsageError("MODULE and COMMAND are required");
  if (x.command.empty()) {
    return UsageError("the COMMAND after MODULE " + x.module +
                      " is missing (qkcmd [options] MODULE COMMAND; 'qkcmd demo' alone, "
                      "without --server or a body, runs the built-in demo)");
  }
  if (opts.server.empty())
    return UsageError("--server [http://|https://]HOST[:PORT][/PREFIX] is required");
  // Serves only to reject a malformed address before ReadInputs opens any file; the parsed parts
  // are dropped and opts.server stays as typed.
  qktools::ServerAddress address;
  std::string error;
  if (!qktools::ParseServerAddress(opts.server, address, error)) return UsageError(error);
  opts.task.module = x.module;
  opts.task.command = x.command;
  return -1;
}

// The cookie, the proxy's password and the body, read from where they
// were named.
int ReadInputs(Options& opts, const CommandLine& x) {
  std::string error;
  // A cookie file wins over $QKCMD_COOKIE, and a failure to read it is an error, not a reason to
  // fall back. With neither source the cookie stays empty and the run goes on.
  if (!x.cookieFile.empty()) {
    if (!ReadCookieFile(x.cookieFile, opts.cookie, error)) return UsageError(error);
  } else if (const char* env = std::getenv("QKCMD_COOKIE")) {
    opts.cookie = env;
  }

  if (!ResolveProxyPassword(opts.network, error)) return UsageError(error);

  if (!x.bodyFile.empty()) {
    bool ok;
    if (x.bodyFile == "-") {
      // Has to come before the first read from std::cin; after input has taken place its effect is
      // implementation-defined.
      std::ios::sync_with_stdio(false);
      std::cin >> std::noskipws;
      ok = ReadWhole(std::cin, opts.task.body);
    } else {
      std::ifstream in(x.bodyFile, std::ios::binary);
      ok = in && ReadWhole(in, opts.task.body);
    }
    if (!ok) return UsageError("cannot read the body file " + x.bodyFile);
  }
  if (opts.task.body.empty()) {
    return UsageError(
        "the request body is empty, and the library sends nothing without one; give -b TEXT or "
        "--body-file FILE");
  }
  return -1;
}

// What follows from the rest: the run mode, the count, the delivery.
int Finish(Options& opts, const CommandLine& x) {
  if (opts.json && opts.outputFile == "-") {
    return UsageError("--json and -o - both want standard output; give -o FILE");
  }

  opts.task.runMode = x.mode == "periodic" ? 1 : x.mode == "refresh" ? 2 : 0;
  // The parser lets an interval of 0 through, because its check sees one option alone; only here
  // is the mode known as well.
  if (opts.task.runMode == 1 && opts.task.intervalMs <= 0) {
    return UsageError("a periodic run needs --interval MS");
  }
  // A count given by the user holds in every mode. Without one, once gets 1, while periodic and
  // refresh get 0, which means unlimited.
  opts.task.count = x.count > 0 ? x.count : (opts.task.runMode == 0 ? 1 : 0);
  opts.delivery = x.delivery == "worker" ? Delivery::kWorker : Delivery::kWindow;
  if (opts.dataDir.empty()) opts.dataDir = DefaultDataDir();
  return -1;
}

}  // namespace

int ParseOptions(int argc, char** argv, Options& opts) {
  CLI::App app{
      "qkcmd: run one command through the ZAZadIve library and print what its sinks receive.\n"
      "  qkcmd [options] MODULE COMMAND\n"
      "  qkcmd demo        walk through the library against a built-in server",
      "qkcmd"};
  CommandLine x;
  DefineOptions(app, opts, x);
  int status = ParseArguments(app, argc, argv);
  // The test is for a negative status, so the 0 of --help ends the chain just as the 2 of a usage
  // error does.
  if (status < 0) status = CheckSettings(opts, x);
  // The demo skips both remaining stages: it needs no cookie or body, and opts.dataDir stays empty
  // unless -d was given.
  if (status < 0 && !opts.demo) status = ReadInputs(opts, x);
  if (status < 0 && !opts.demo) status = Finish(opts, x);
  return status;
}

}  // namespace qkcmd
