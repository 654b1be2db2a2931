// The qkcmd-server program: its port line, its request log, its exit on
// SIGINT and SIGTERM, and its option errors.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ServerClient.h"
#include "gtest/gtest.h"

// POSIX leaves this declaration to the program. It stands outside the namespaces so that it names
// the C library's variable.
extern char** environ;

namespace servertest {
namespace {

using namespace std::chrono_literals;

// The tests send this value as the cookie and then search the log and the journal for it; it must
// not turn up there.
constexpr const char* kCookie = "program-test-cookie-9f3a";

// One run of the program with its standard output and error on pipes.
class Program {
 public:
  // Entries of `env` have the form NAME=value and are placed before the inherited ones, so a
  // lookup that takes the first match finds them. When a pipe or the spawn fails, `pid_` stays or
  // becomes -1 and Started tells it.
  Program(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions run in the child: the write ends become its standard output and error, and it
    // drops the read ends, which belong to the parent.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::vector<std::string> argv = {QKCMD_SERVER_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp, envp;
    // The pointers lead into the strings of `argv` and `envs`, so both lists must be complete
    // first; a later push_back could move the strings. Each pointer list ends with a null, as the
    // call requires.
    for (auto& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    std::vector<std::string> envs = env;
    for (char** e = environ; *e; ++e) envs.push_back(*e);
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    // posix_spawn returns an error number and may leave the pid undefined on failure, so it is set
    // back to -1.
    if (posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, argp.data(), envp.data()) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its copies of the write ends. While one is open, reading the pipe
    // never reaches its end and ReadAll would hang.
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }

  ~Program() {
    // A child that was not waited for is killed and collected, so a failed assertion leaves no
    // process behind. The checks matter: kill with -1 would signal every process it may, and a
    // collected pid may already belong to another process.
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }

  bool Started() const { return pid_ > 0; }

  // The first line on standard output, waiting up to the deadline.
  std::string FirstLine(std::chrono::milliseconds deadline) {
    // Reads one byte at a time so that nothing after the newline is taken from the pipe. The
    // deadline holds for the whole line, as the time left is worked out anew for each byte. On a
    // timeout or the end of the output it returns what has come so far, possibly nothing.
    std::string line;
    auto until = std::chrono::steady_clock::now() + deadline;
    char c;
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return line;
      if (read(out_, &c, 1) != 1 || c == '\n') return line;
      line.push_back(c);
    }
  }

  // Waits for the exit; -1 when it does not come before the deadline.
  int Exit(std::chrono::milliseconds deadline) {
    // waitpid has no time limit, so it runs in a thread of its own. Past the deadline the child is
    // killed, which ends that wait and lets `get` return. Call it once for each program, since the
    // child is collected here.
    auto waiting = std::async(std::launch::async, [this] {
      int status = 0;
      waitpid(pid_, &status, 0);
      return status;
    });
    if (waiting.wait_for(deadline) != std::future_status::ready) {
      kill(pid_, SIGKILL);
      waiting.get();
      exited_ = true;
      return -1;
    }
    int status = waiting.get();
    exited_ = true;
    // Death by a signal becomes 128 plus its number, as in a shell: SIGTERM, 15, gives 143. A test
    // that expects 0 thus fails if the signal simply killed the program.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Everything on standard error, or output; call after Exit.
  std::string Errors() { return ReadAll(err_); }
  std::string Output() { return ReadAll(out_); }

  pid_t Pid() const { return pid_; }

 private:
  static std::string ReadAll(int fd) {
    std::string text;
    char buf[4096];
    // Reads until the pipe ends, which happens once no process holds its write end.
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, n);
    return text;
  }

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  bool exited_ = false;
};

int PortOf(const std::string& line) {
  const std::string prefix = "listening on 127.0.0.1:";
  if (line.rfind(prefix, 0) != 0) return 0;
  return std::stoi(line.substr(prefix.size()));
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run at the same time apart. The file
    // ends with a newline that the tests do not send, so the program must not count it as part of
    // the cookie.
    cookieFile = std::filesystem::temp_directory_path() /
                 ("qkcmd-server-cookie-" + std::to_string(::getpid()));
    std::ofstream(cookieFile) << kCookie << "\n";
  }
  void TearDown() override { std::filesystem::remove(cookieFile); }

  std::filesystem::path cookieFile;
};

TEST_F(ProgramTest, PrintsItsPortLogsRequestsAndEndsCleanlyOnSignals) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    // The fault is bound to `demo/fail` alone, so the `echo` requests are answered normally.
    Program program({"--cookie-file", cookieFile.string(), "--fault", "demo/fail:status=502"});
    ASSERT_TRUE(program.Started());
    int port = PortOf(program.FirstLine(30s));
    ASSERT_GT(port, 0);

    Call call;
    call.command = "echo";
    call.body = "hi";
    call.headers = {{"QK-COOKIE", kCookie}};
    EXPECT_EQ(Send(port, call).status, 200);
    call.headers = {{"QK-COOKIE", "wrong"}};
    EXPECT_EQ(Send(port, call).status, 403);
    call.command = "fail";
    call.headers = {{"QK-COOKIE", kCookie}};
    EXPECT_EQ(Send(port, call).status, 502);

    ASSERT_EQ(kill(program.Pid(), sig), 0);
    // Waiting for the exit first means the log is complete when it is read.
    EXPECT_EQ(program.Exit(30s), 0);
    std::string log = program.Errors();
    EXPECT_NE(log.find("POST /DORevEdo/demo/echo.qksvr 200 "), std::string::npos) << log;
    EXPECT_NE(log.find("cookie:matched"), std::string::npos) << log;
    EXPECT_NE(log.find("403 "), std::string::npos) << log;
    EXPECT_NE(log.find("faults:status=502"), std::string::npos) << log;
    EXPECT_EQ(log.find(kCookie), std::string::npos) << log;
  }
}

TEST_F(ProgramTest, TakesTheCookieFromTheEnvironment) {
  Program program({"--quiet"}, {std::string("QKCMD_SERVER_COOKIE=") + kCookie});
  int port = PortOf(program.FirstLine(30s));
  ASSERT_GT(port, 0);
  Call call;
  call.command = "clock";
  call.body = "x";
  // This call sets no cookie, so Send puts in its default one, which does not match the one from
  // the environment.
  EXPECT_EQ(Send(port, call).status, 403);
  call.headers = {{"QK-COOKIE", kCookie}};
  EXPECT_EQ(Send(port, call).status, 200);
  kill(program.Pid(), SIGTERM);
  EXPECT_EQ(program.Exit(30s), 0);
  EXPECT_EQ(program.Errors(), "");
}

TEST_F(ProgramTest, RefusesBadOptionsWithOneLineAndStatus2) {
  const std::filesystem::path emptyCookie = cookieFile.string() + "-empty";
  std::ofstream(emptyCookie).close();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Each case holds the arguments and a part of the message they must bring. 70000 lies above the
  // highest port, 65535, and the last case leaves out the option's value.
  const Case cases[] = {
      {{"--fault", "sometimes"}, "unknown fault"},
      {{"--cookie-file", "/nonexistent/cookie"},
       "the cookie file /nonexistent/cookie does not exist"},
      {{"--cookie-file", "/"}, "is a folder"},
      {{"--cookie-file", emptyCookie.string()}, "is empty"},
      {{"--port", "70000"}, "port"},
      {{"--max-body", "0"}, "max-body"},
      {{"--read-deadline", "0"}, "read-deadline"},
      {{"--no-such-option"}, "--no-such-option"},
      {{"--port"}, "port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    Program program(c.args);
    EXPECT_EQ(program.Exit(30s), 2);
    std::string errors = program.Errors();
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    // The first newline must also be the last character, which means exactly one line. With no
    // output both sides would be equal too, but the check of the message has then already failed.
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "not one line: " << errors;
  }
  std::filesystem::remove(emptyCookie);
}

TEST_F(ProgramTest, SaysWhyItCannotListen) {
  // The first program holds a port of its own finding while the second asks for the same one.
  // Failing to listen ends with status 1, unlike bad options, which end with 2.
  Program first({"--quiet"});
  int port = PortOf(first.FirstLine(30s));
  ASSERT_GT(port, 0);
  Program second({"--quiet", "--port", std::to_string(port)});
  EXPECT_EQ(second.Exit(30s), 1);
  std::string errors = second.Errors();
  EXPECT_NE(errors.find("cannot listen on 127.0.0.1:" + std::to_string(port) + ": "),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("in use"), std::string::npos) << errors;

  // A label of 64 bytes: the resolver refuses the name before any query
  // leaves the machine.
  Program unknown({"--quiet", "--host", std::string(64, 'a') + ".invalid"});
  EXPECT_EQ(unknown.Exit(30s), 1);
  errors = unknown.Errors();
  EXPECT_NE(errors.find("does not resolve"), std::string::npos) << errors;
  kill(first.Pid(), SIGTERM);
  EXPECT_EQ(first.Exit(30s), 0);
}

TEST_F(ProgramTest, PrintsItsVersionTargetAndDeflater) {
  Program program({"--version"});
  EXPECT_EQ(program.Exit(30s), 0);
  const std::string out = program.Output();
  EXPECT_EQ(out.rfind(std::string("qkcmd-server ") + ZAZ_VERSION + "\n", 0), 0u) << out;
  // Each text begins with a newline so that it matches only at the start of a line.
  for (const char* line : {"\ntarget: Linux ", "\ndeflater: zlib ", "\ninflater: "}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << " in:\n" << out;
  }
}

TEST_F(ProgramTest, ChecksFixturesAndSaysWhereEachProblemIs) {
  const std::filesystem::path dir = cookieFile.string() + "-fixtures";
  std::filesystem::create_directories(dir / "shop");
  std::ofstream(dir / "shop" / "good.json") << R"({"parts": ["a"]})";
  Program good({"--check", dir.string()});
  EXPECT_EQ(good.Exit(30s), 0);
  EXPECT_EQ(good.Output(), "1 fixture file is good\n");
  EXPECT_EQ(good.Errors(), "");

  // The unknown key stands after the line break, hence the ":2:" in the message. A missing folder
  // has no line to name. Both problems are told in one run, in the order of the options.
  std::ofstream(dir / "shop" / "bad.json") << "{\"parts\": [\"a\"],\n \"colour\": 1}";
  Program bad({"--check", dir.string(), "--check", (dir / "none").string()});
  EXPECT_EQ(bad.Exit(30s), 1);
  EXPECT_EQ(bad.Errors(), (dir / "shop" / "bad.json").string() + ":2: unknown key 'colour'\n" +
                              (dir / "none").string() + ": does not exist\n");
  EXPECT_EQ(bad.Output(), "");
  std::filesystem::remove_all(dir);
}

TEST_F(ProgramTest, WritesTheJournalAsEachAnswerEnds) {
  const std::filesystem::path journal = cookieFile.string() + "-journal";
  // The old line must be gone: only two lines are expected at the end, so the program empties the
  // file instead of adding to it.
  std::ofstream(journal) << "left from before\n";
  Program program({"--quiet", "--journal", journal.string()});
  int port = PortOf(program.FirstLine(30s));
  ASSERT_GT(port, 0);
  for (const char* command : {"echo", "missing"}) {
    Call call;
    call.command = command;
    call.body = "hi";
    call.headers = {{"QK-COOKIE", kCookie}};
    // The reply is not looked at, as the statuses are checked in the journal: `echo` has serial 1
    // and 200, `missing` has serial 2 and 404.
    Send(port, call);
  }
  kill(program.Pid(), SIGTERM);
  EXPECT_EQ(program.Exit(30s), 0);

  std::ifstream in(journal);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    const nlohmann::json entry = nlohmann::json::parse(lines[i]);
    EXPECT_EQ(entry["serial"], i + 1);
    EXPECT_EQ(entry["status"], i == 0 ? 200 : 404);
    EXPECT_EQ(entry["whole"], true);
    EXPECT_EQ(lines[i].find(kCookie), std::string::npos);
  }
  std::filesystem::remove(journal);
}

TEST_F(ProgramTest, HelpNamesTheLimitsAndTheirDefaults) {
  Program program({"--help"});
  EXPECT_EQ(program.Exit(30s), 0);
  const std::string help = program.Output();
  // 67108864 bytes are 64 MiB, the default cap on a body, and 413 is the status for a body above
  // it.
  for (const char* text : {"--read-deadline", "--max-body", "67108864", "413"}) {
    EXPECT_NE(help.find(text), std::string::npos) << text << " in:\n" << help;
  }
}

}  // namespace
}  // namespace servertest
