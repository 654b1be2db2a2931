// What the command line asks qkcmd to do.
#ifndef QKCMD_OPTIONS_H_
#define QKCMD_OPTIONS_H_

#include <string>

#include "NetworkOptions.h"

namespace qkcmd {

enum class Delivery { kWindow, kWorker };

struct TaskSpec {
  std::string module;
  std::string command;
  std::string body;
  std::string cacheKey;
  std::string userId;
  long runMode = 0;  // CMDRunMode
  long intervalMs = 0;
  long timeoutMs = 120000;
  long maxTimeMs = 0;   // whole-run deadline; 0 = none
  long speedLimit = 0;  // progress bound: bytes a second...
  long speedTime = 0;   // ...over spans of this many seconds; 0 = none
  long count = 0;       // answers to wait for; 0 = unlimited
  double duration = 0;  // seconds; 0 = no limit
};

struct Options {
  std::string server;
  std::string cookie;  // from --cookie-file or QKCMD_COOKIE, never from argv
  std::string app = "qkcmd";
  std::string lang;
  std::string dataDir;
  bool dataDirNamed = false;  // given with -d, not the default
  std::string outputFile;     // -o: the joined parts; "-" for standard output
  std::string outputDir;      // --output-dir: one file a part
  Delivery delivery = Delivery::kWindow;
  bool json = false;
  bool full = false;
  bool verbose = false;
  bool quiet = false;  // -q: standard output only for -o -, standard error only the reason
  bool demo = false;
  NetworkOptions network;
  TaskSpec task;
};

// The user's cache folder for qkcmd: $XDG_CACHE_HOME/qkcmd or ~/.cache/qkcmd,
// %LOCALAPPDATA%\qkcmd on Windows; ./qkcmd-data without any of them.
std::string DefaultDataDir();

// Parses argv. Returns -1 when the run should go on, else the exit status
// (0 after --help or --version, 2 after a usage error, whose one-line
// message has been printed to stderr).
int ParseOptions(int argc, char** argv, Options& opts);

}  // namespace qkcmd

#endif  // QKCMD_OPTIONS_H_
