// qkcmd-server: the reference command server on the command line.

#include <netdb.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/qkcmd-server/CommandServer.h"
#include "tools/qkcmd-server/FixtureCheck.h"

namespace {

constexpr const char* kCookieEnv = "QKCMD_SERVER_COOKIE";

// The cookie from FILE (one line; a final line break is dropped). Errors
// never show the cookie.
bool ReadCookie(const std::string& path, std::string* cookie, std::string* error) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // Missing files and folders are told apart first, because opening a folder for reading can
  // succeed on Linux. Other failures of status fall through to the open below.
  if (status.type() == std::filesystem::file_type::not_found) {
    *error = "the cookie file " + path + " does not exist";
    return false;
  }
  if (status.type() == std::filesystem::file_type::directory) {
    *error = "the cookie file " + path + " is a folder";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read the cookie file " + path + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string value = text.str();
  // Drops one line break at most, "\n" before "\r": "abc\r\n" gives "abc", while "abc\n\n" keeps a
  // break and is refused below.
  if (!value.empty() && value.back() == '\n') value.pop_back();
  if (!value.empty() && value.back() == '\r') value.pop_back();
  if (value.empty()) {
    *error = "the cookie file " + path + " is empty";
    return false;
  }
  // The explicit length 3 brings the zero byte into the set; without it the literal would end
  // there.
  if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    *error = "the cookie file " + path + " holds more than one line";
    return false;
  }
  *cookie = value;
  return true;
}

// Why host:port cannot be listened on, found by binding it the same way.
std::string ListenProblem(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* list = nullptr;
  const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
  if (rc != 0 || !list) return std::string("the host does not resolve (") + gai_strerror(rc) + ")";
  std::string why = "unknown reason";
  // A host may resolve to several addresses. One that binds settles the answer; otherwise the
  // reason from the last one tried is reported.
  for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
    const int fd = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
    if (fd < 0) {
      why = std::strerror(errno);
      continue;
    }
    int yes = 1;
    // Without this, old connections in TIME_WAIT could make the bind fail and give a misleading
    // reason.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const bool bound = bind(fd, ai->ai_addr, ai->ai_addrlen) == 0;
    // Taken before close, which may change errno.
    if (!bound) why = std::strerror(errno);
    close(fd);
    if (bound) {
      why = "it could be bound just now; try again";
      break;
    }
  }
  freeaddrinfo(list);
  return why;
}

// The version, the target and the libraries that shape what goes out.
std::string VersionText() {
  // zlibVersion() names the library loaded at run time, which may differ from the header compiled
  // against.
  return std::string("qkcmd-server ") + ZAZ_VERSION + "\ntarget: " + ZAZ_TARGET +
         "\ndeflater: zlib " + zlibVersion() + " (gzip frames)" +
         "\ninflater: none (the server reads no gzip)";
}

// Checks fixture folders or files; 0 when all are good, else 1 with one
// line per problem.
int Check(const std::vector<std::string>& paths) {
  size_t files = 0, problems = 0;
  for (const std::string& path : paths) {
    const qkserver::FixtureCheck check = qkserver::CheckFixtures(path);
    files += check.files;
    problems += check.problems.size();
    for (const std::string& problem : check.problems) std::cerr << problem << "\n";
  }
  // Decided after the loop, so that one run reports the problems of all paths.
  if (problems > 0) return 1;
  // Reads "1 fixture file is good" or "3 fixture files are good".
  std::printf("%zu fixture file%s good\n", files, files == 1 ? " is" : "s are");
  return 0;
}

// Usage errors end with status 2, as for qkcmd.
int UsageError(const CLI::App& app, const CLI::ParseError& e) {
  // CLI11 also throws for --help and --version, with the exit code Success; app.exit prints their
  // text and gives status 0.
  if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
  std::cerr << "qkcmd-server: " << e.what() << " (see qkcmd-server --help)\n";
  return 2;
}

}  // namespace

// Runs the program from arguments to shutdown. Returns 2 for bad arguments, cookie file, journal
// or faults, 1 when a fixture check or the start fails, and 0 after a stop by signal.
int Serve(int argc, char** argv) {
  CLI::App app{
      "qkcmd-server: the reference command server (POST /DORevEdo/<module>/<command>.qksvr)"};
  qkserver::ServerOptions options;
  std::string cookieFile;
  std::vector<std::string> faultSpecs;
  bool quiet = false;
  std::string journalFile;
  app.add_option("--host", options.host, "address to bind")->capture_default_str();
  app.add_option("-p,--port", options.port, "port to bind; 0 takes any free port")
      ->capture_default_str()
      ->check(CLI::Range(0, 65535));
  app.add_option("--fixtures", options.fixturesDir,
                 "folder of fixture commands, DIR/<module>/<command>.json")
      ->check(CLI::ExistingDirectory);
  app.add_option("--cookie-file", cookieFile,
                 std::string("file holding the QK-COOKIE value that requests must carry "
                             "(else the environment variable ") +
                     kCookieEnv + "; else any cookie is accepted)");
  app.add_option("--fault", faultSpecs,
                 "test-only fault, [MODULE/COMMAND:]LIST with LIST such as "
                 "close-after=N, stall, drip=N[:MS], bad-checksum[=K], garbage, "
                 "slow-headers=MS, status=CODE[:TEXT], redirect=URL[:CODE], set-cookie=TEXT, "
                 "cut-after-frame=K, short-length, pause=MS, comma-separated; repeatable");
  app.add_option("--keep-alive", options.keepAliveSeconds, "seconds an idle connection stays open")
      ->capture_default_str()
      ->check(CLI::Range(1, 3600));
  app.add_option("--keep-alive-requests", options.keepAliveRequests,
                 "requests served on one connection before it is closed")
      ->capture_default_str()
      ->check(CLI::Range(size_t{1}, size_t{1} << 30));
  double readDeadline = 10;
  app.add_option("--read-deadline", readDeadline,
                 "seconds within which a request must arrive whole from its connection's "
                 "accept (or after the previous answer and the keep-alive time); a slower "
                 "client is disconnected")
      ->capture_default_str()
      ->check(CLI::Range(0.01, 3600.0));
  app.add_option("--max-body", options.maxBodyBytes,
                 "largest request body in bytes; a larger one is refused with HTTP 413")
      ->capture_default_str()
      ->check(CLI::Range(size_t{1}, size_t{1} << 32));
  app.add_flag("-q,--quiet", quiet, "do not log requests on standard error");
  app.add_option("--journal", journalFile,
                 "write the journal of every request to FILE, one JSON object a line, as each "
                 "answer ends (the file is emptied first)");
  app.add_flag("--show-cookie", options.showCookie,
               "keep the QK-COOKIE and Cookie values in the journal instead of masking them "
               "(for tests of the cookie: whoever reads the journal reads the cookie)");
  std::vector<std::string> checkPaths;
  app.add_option("--check", checkPaths,
                 "check fixture folders (as for --fixtures) or files, print each problem as "
                 "FILE:LINE: reason, and exit: 0 when all are good, else 1");
  app.set_version_flag("--version", VersionText(),
                       "print the version, the target and the compression library, and exit");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return UsageError(app, e);
  }

  // Comes before the cookie and the journal, so a check run never empties a journal file.
  if (!checkPaths.empty()) return Check(checkPaths);
  // Whole milliseconds, with the fraction cut off: 2.5 becomes 2500, and the smallest value
  // allowed, 0.01, becomes 10, so the deadline is never zero.
  options.readDeadline = std::chrono::milliseconds(static_cast<long long>(readDeadline * 1000));

  std::string error;
  // The file wins over the environment, and a bad file ends the run instead of falling back to it.
  // A variable set to nothing counts as unset.
  if (!cookieFile.empty()) {
    std::string cookie;
    if (!ReadCookie(cookieFile, &cookie, &error)) {
      std::cerr << "qkcmd-server: " << error << "\n";
      return 2;
    }
    options.cookie = cookie;
  } else if (const char* env = std::getenv(kCookieEnv); env && *env) {
    options.cookie = std::string(env);
  }
  if (!quiet) {
    options.log = [](const std::string& line) {
      // The line goes in as an argument, not as the format, so a percent sign in a request is
      // printed as it is.
      std::fprintf(stderr, "%s\n", line.c_str());
      std::fflush(stderr);
    };
  }

  // Declared before the server, and so destroyed after it: the callback below holds a reference to
  // this stream.
  std::ofstream journal;
  if (!journalFile.empty()) {
    journal.open(journalFile, std::ios::binary | std::ios::trunc);
    if (!journal) {
      std::cerr << "qkcmd-server: cannot write the journal " << journalFile << ": "
                << std::strerror(errno) << "\n";
      return 2;
    }
    options.journal = [&journal](const std::string& line) {
      journal << line << '\n';
      // Flushed line by line, so that a reader can follow the journal while the server runs.
      journal.flush();
    };
  }

  // The server's threads inherit this mask, so the signals reach only the
  // sigwait below.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Must come before any server thread starts. A signal that arrives during start-up stays pending
  // and is taken by sigwait, so the server then stops in the ordinary way.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // Faults for single commands wait here, since they are set on the server, which does not exist
  // yet. Global ones go into the options, which must be complete before the server is built from
  // them.
  std::vector<qkserver::FaultSpec> perCommand;
  for (const std::string& text : faultSpecs) {
    qkserver::FaultSpec spec;
    if (!qkserver::ParseFaultSpec(text, &spec, &error)) {
      std::cerr << "qkcmd-server: " << error << "\n";
      return 2;
    }
    if (spec.module.empty()) {
      // Later global lists add to earlier ones.
      if (!qkserver::ParseFaults(text, &options.faults, &error)) {
        std::cerr << "qkcmd-server: " << error << "\n";
        return 2;
      }
    } else {
      perCommand.push_back(spec);
    }
  }
  qkserver::CommandServer server(options);
  // Set before Start, so that even the first request meets its faults.
  for (const qkserver::FaultSpec& spec : perCommand) {
    server.SetFaults(spec.module, spec.command, spec.faults);
  }
  if (!server.Start(&error)) {
    // Start's own message comes first, then the reason found by probing the address again.
    std::cerr << "qkcmd-server: " << error << ": " << ListenProblem(options.host, options.port)
              << "\n";
    return 1;
  }
  // Port() rather than options.port, which may be 0 when any free port was asked for.
  std::printf("listening on %s:%d\n", options.host.c_str(), server.Port());
  // Standard output to a pipe or file is buffered in blocks, so without the flush a script waiting
  // for this line could hang.
  std::fflush(stdout);

  int received = 0;
  sigwait(&signals, &received);
  // Runs on the main thread rather than in a signal handler, so it is free to take locks and join
  // threads.
  server.Stop();
  return 0;
}

int main(int argc, char** argv) {
  // Whatever escapes ends the server with a message, not an abort.
  try {
    return Serve(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "qkcmd-server: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "qkcmd-server: unexpected failure\n";
  }
  // Reached only from the handlers above. They see exceptions from this thread alone; one that
  // escapes another thread's function still ends the process.
  return 1;
}
