/*
 * Starts a command server inside this process and drives the library against it through a Host,
 * returning 0 only when every step met its check. RunDemo brings up the server, the data folder
 * and the host in that order, then hands them to a Walk, which numbers and prints the steps, runs
 * their tasks and remembers a failure without stopping the later steps. The cache step relies on
 * the step before it having filled the cache, so the two must stay in this order. A build without
 * QKCMD_WITH_DEMO_SERVER gets a stub that returns 2.
 */
#include "Demo.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#if defined(QKCMD_WITH_DEMO_SERVER)
#include <unistd.h>

#include "Host.h"
#include "Printer.h"
#include "tools/qkcmd-server/CommandServer.h"
#endif

namespace qkcmd {

#if !defined(QKCMD_WITH_DEMO_SERVER)
int RunDemo(const Options&) {
  std::fprintf(stderr,
               "qkcmd: this build has no built-in server, so no demo; run qkcmd-server "
               "and point qkcmd at it with --server\n");
  return 2;
}
#else
namespace {

// A fresh folder in the temporary directory, removed with the demo's end.
class FreshFolder {
 public:
  FreshFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qkcmd-demo-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards. On
    // failure root_ stays empty, which DataDir passes on and the destructor checks.
    if (mkdtemp(pattern.data())) root_ = pattern;
  }
  ~FreshFolder() {
    // The error_code overload keeps remove_all from throwing out of a destructor; a folder that
    // cannot be removed is left behind.
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }
  FreshFolder(const FreshFolder&) = delete;
  FreshFolder& operator=(const FreshFolder&) = delete;

  // Empty when it could not be made.
  std::string DataDir() const { return root_.empty() ? root_ : root_ + "/data"; }

 private:
  std::string root_;
};

// Builds the settings the steps share. The cache key stays empty unless a step gives one, and
// runMode is left at TaskSpec's default, which the clock step overrides together with count.
TaskSpec Once(const std::string& command, const std::string& body,
              const std::string& cacheKey = {}) {
  TaskSpec spec;
  spec.module = "demo";
  spec.command = command;
  spec.body = body;
  spec.cacheKey = cacheKey;
  spec.count = 1;
  spec.duration = 20;  // a guard: every step ends well before
  return spec;
}

// Holds references only, so the host, printer and server must outlive it. A step's body reports
// through its return value and fills the note that Step prints.
class Walk {
 public:
  Walk(Host& host, Printer& printer, qkserver::CommandServer& server)
      : host_(host), printer_(printer), server_(server) {}

  // Runs one titled step; `check` says whether it went as the library promises.
  void Step(const std::string& title, const std::string& what,
            const std::function<bool(std::string&)>& body) {
    ++number_;
    printer_.Note("");
    printer_.Note("== " + std::to_string(number_) + ". " + title);
    printer_.Note("   " + what);
    std::string note;
    bool ok = body(note);
    if (!note.empty()) printer_.Note("   -> " + note);
    if (!ok) {
      printer_.Note("   !! this step did not go as expected");
      // Set once and never cleared, so one bad step decides the exit status even if the later ones
      // go well.
      failed_ = true;
    }
  }

  // True means that the task started and was driven to its end, not that the command succeeded.
  // The steps therefore look at RunResult themselves, and a step that expects status 500 can still
  // pass. With keep, the host holds on to the task for RunAgain.
  bool Run(const TaskSpec& spec, RunResult& result, bool keep = false) {
    std::string error;
    if (!host_.RunTask(spec, result, error, keep)) {
      printer_.Note("   !! " + error);
      return false;
    }
    return true;
  }

  // The count runs over the server's whole life, so a step that wants to know about its own
  // requests must compare the values before and after.
  size_t Requests(const std::string& command) const {
    return server_.RequestCount("demo", command);
  }
  bool failed() const { return failed_; }
  Host& host() { return host_; }

 private:
  Host& host_;
  Printer& printer_;
  qkserver::CommandServer& server_;
  int number_ = 0;
  bool failed_ = false;
};

}  // namespace

int RunDemo(const Options& opts) {
  qkserver::ServerOptions serverOptions;
  serverOptions.host = "127.0.0.1";
  // Port 0 lets the system choose a free port; the real number is known only after Start, from
  // server.Port().
  serverOptions.port = 0;
  if (opts.verbose) {
    serverOptions.log = [](const std::string& line) {
      std::fprintf(stderr, "server: %s\n", line.c_str());
    };
  }
  qkserver::CommandServer server(serverOptions);
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "qkcmd: the demo server did not start: %s\n", error.c_str());
    return 1;
  }
  std::string address = "127.0.0.1:" + std::to_string(server.Port());
  // Declared before the host, so it is destroyed after it: the library has stopped using the
  // folder by the time it is removed, on the early returns too.
  FreshFolder fresh;
  std::string dataDir = opts.dataDirNamed ? opts.dataDir : fresh.DataDir();
  if (dataDir.empty()) {
    std::fprintf(stderr, "qkcmd: cannot make a data directory for the demo\n");
    return 1;
  }
  std::error_code ec;
  // Makes only the last folder of the path. One that exists already is no error, and ec keeps a
  // failure from throwing.
  std::filesystem::create_directory(dataDir, ec);

  Printer printer({opts.json, false, false, false});
  ProgressLine progress(false);
  // The null output means that answers are printed but not written to any file.
  Host host(opts.delivery, printer, progress, nullptr, opts.verbose);
  if (!host.Start(dataDir, "qkcmd-demo", opts.lang, address, "demo-cookie", error)) {
    std::fprintf(stderr, "qkcmd: %s\n", error.c_str());
    return 1;
  }
  printer.Note("qkcmd demo: the reference server runs in this process on " + address + ",");
  printer.Note("the library keeps its cache and log in " + dataDir +
               (opts.dataDirNamed ? "" : ", removed at the end"));
  Walk walk(host, printer, server);

  walk.Step("A single answer", "demo/echo sends the request body back as one text frame.",
            [&](std::string& note) {
              RunResult r;
              bool ok = walk.Run(Once("echo", "Hello from qkcmd demo"), r);
              note = "one answer, complete";
              return ok && r.answers == 1 && r.lastAnswerCode == 200;
            });

  walk.Step("A multi-part gzip answer",
            "demo/quotes answers in four gzip binary frames, one part each; the task has a "
            "cache key, so every part also goes to a cache file.",
            [&](std::string& note) {
              RunResult r;
              // The third argument is the cache key that the next step uses again. The request
              // count is shown but not checked here.
              bool ok = walk.Run(Once("quotes", "all", "quotes"), r);
              note = "server requests for demo/quotes so far: " +
                     std::to_string(walk.Requests("quotes"));
              return ok && r.lastAnswerCode == 200;
            });

  walk.Step("The same command again, from the disk cache",
            "A new task with the same cache key finds an unexpired cache file and reports its "
            "parts without asking the server.",
            [&](std::string& note) {
              size_t before = walk.Requests("quotes");
              RunResult r;
              bool ok = walk.Run(Once("quotes", "all", "quotes"), r);
              size_t after = walk.Requests("quotes");
              note = "server requests for demo/quotes: " + std::to_string(after) +
                     (after == before ? " (no new request)" : " (a request was sent!)");
              // The equal counts are the proof that the cache answered: a code of 200 alone would
              // look the same had the server been asked.
              return ok && r.lastAnswerCode == 200 && after == before;
            });

  walk.Step("An ETag round trip answered with 304",
            "demo/versioned carries an X-ETAG time; the same task asked again sends that time "
            "back as X-ETag, and the server answers that nothing has changed.",
            [&](std::string& note) {
              RunResult first, second;
              std::string err;
              // RunAgain needs the task that the first Run kept, so keep is true here, and &&
              // skips the second run when the first did not start. The kept task is then released
              // whatever the outcome.
              bool ok = walk.Run(Once("versioned", "v"), first, true) &&
                        walk.host().RunAgain(second, err);
              walk.host().ReleaseKept();
              note = "second answer: " + std::to_string(second.lastAnswerCode);
              return ok && first.lastAnswerCode == 200 && second.lastAnswerCode == 304;
            });

  walk.Step("A periodic task for a few ticks",
            "demo/clock every second, three answers; the timer thread re-runs the task.",
            [&](std::string& note) {
              TaskSpec spec = Once("clock", "now");
              spec.runMode = DORevEdo::CMD_RUN_PERIODIC;
              spec.intervalMs = 1000;
              // Three answers end the run; the 20-second duration from Once ends it if they do not
              // come, and then the check on r.answers fails.
              spec.count = 3;
              RunResult r;
              bool ok = walk.Run(spec, r);
              note = std::to_string(r.answers) + " answers";
              return ok && r.answers == 3;
            });

  walk.Step("A failing command",
            "demo/fail answers X-CODE 500 with an X-DESC text, which the sinks get as a status.",
            [&](std::string& note) {
              RunResult r;
              bool ok = walk.Run(Once("fail", "the demo asked for it"), r);
              note = "status " + std::to_string(r.lastAnswerCode);
              return ok && r.lastAnswerCode == 500;
            });

  // The host stops first, so the library disconnects while the server is still there to talk to.
  host.Stop();
  server.Stop();
  printer.Note("");
  printer.Note(walk.failed() ? "qkcmd demo: a step did not go as expected" : "qkcmd demo: done");
  return walk.failed() ? 1 : 0;
}
#endif

}  // namespace qkcmd
