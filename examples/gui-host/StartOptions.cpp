/*
 * Turns the command line into a StartOptions in one pass from left to right, then checks the rules
 * that span several options. Position matters for two of them: --interval acts on the periodic
 * tasks after it, --cache-key on the task just before it. The first error ends the parse with its
 * reason in error, and options then keeps what was read up to there.
 */
#include "StartOptions.h"

#include <cstdlib>
#include <cstring>

namespace {

// The defaults named here, 1000 and 60, are set in ParseStartOptions and in StartOptions; change
// them together.
const char kUsage[] =
    "gui-host [options]\r\n"
    "Without options the window opens and the menus connect and add tasks.\r\n"
    "\r\n"
    "--server HOST[:PORT][/PREFIX]  connect at start; the cookie comes from\r\n"
    "        the environment variable HOST_COOKIE\r\n"
    "--once MODULE/COMMAND[:BODY]  a task run once\r\n"
    "--periodic MODULE/COMMAND[:BODY]  a task run every --interval\r\n"
    "--refresh MODULE/COMMAND[:BODY]  a task run again when its answer expires\r\n"
    "--interval MS  the interval of the periodic tasks after it (1000)\r\n"
    "--cache-key KEY  the cache key of the task before it\r\n"
    "--data DIR  settings and cache (default %LOCALAPPDATA%\\gui-host)\r\n"
    "--rows FILE  once complete, write the list's rows to FILE\r\n"
    "--screenshot FILE  once complete, write a BMP of the window to FILE\r\n"
    "--quit-after-complete  close once every task has shown its end: an\r\n"
    "        answer whole or a status, a periodic task two answers\r\n"
    "--deadline SECONDS  give up waiting for that (60); exit code 1\r\n"
    "        (with it, a bad command line goes to standard error, exit code 2)\r\n"
    "--help, /?  this text\r\n";

// MODULE/COMMAND[:BODY]; the body may hold any character.
bool ParseTaskSpec(const std::string& text, TaskSpec& spec) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos || slash == 0) return false;
  // The search starts at the slash, so later colons and slashes belong to the body. In
  // sample/report:all the slash is at 6 and the colon at 13, which gives a command of 13 - 6 - 1 =
  // 6 characters.
  const size_t colon = text.find(':', slash);
  spec.module = text.substr(0, slash);
  spec.command = text.substr(slash + 1, colon == std::string::npos ? colon : colon - slash - 1);
  if (colon != std::string::npos) spec.body = text.substr(colon + 1);
  return !spec.command.empty();
}

bool ParseNumber(const char* text, long& value) {
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  // The whole text has to be a number: 10s, an empty text and 0 are all refused.
  return end != text && *end == '\0' && value > 0;
}

}  // namespace

const char* StartUsage() { return kUsage; }

bool ParseStartOptions(int argc, char** argv, StartOptions& options, std::string& error) {
  long intervalMs = 1000;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--quit-after-complete") {
      options.quitAfterComplete = true;
      continue;
    }
    if (name == "--help" || name == "/?") {
      options.showUsage = true;
      continue;
    }
    // Options without a value were handled above, so whatever gets here needs one more argument.
    // An unknown name at the end of the line also stops here, hence the two reasons in one
    // message.
    if (i + 1 >= argc) {
      error = "unknown option or no value: " + name;
      return false;
    }
    const char* value = argv[++i];
    long number = 0;
    if (name == "--server") {
      options.server = value;
    } else if (name == "--data") {
      options.dataDir = value;
    } else if (name == "--rows") {
      options.rowsFile = value;
    } else if (name == "--screenshot") {
      options.screenshotFile = value;
    } else if (name == "--interval" || name == "--deadline") {
      if (!ParseNumber(value, number)) {
        error = name + " wants a number above 0: " + value;
        return false;
      }
      if (name == "--interval") intervalMs = number;
      if (name == "--deadline") options.deadlineSeconds = static_cast<int>(number);
    } else if (name == "--cache-key") {
      if (options.tasks.empty()) {
        error = "--cache-key comes after its task";
        return false;
      }
      options.tasks.back().cacheKey = value;
    } else if (name == "--once" || name == "--periodic" || name == "--refresh") {
      TaskSpec spec;
      if (!ParseTaskSpec(value, spec)) {
        error = "not MODULE/COMMAND[:BODY]: " + std::string(value);
        return false;
      }
      if (name == "--periodic") {
        spec.mode = DORevEdo::CMD_RUN_PERIODIC;
        // The task copies the interval in force now: with --periodic a/b --interval 500 --periodic
        // a/c the first runs at 1000 and the second at 500.
        spec.intervalMs = intervalMs;
      } else if (name == "--refresh") {
        spec.mode = DORevEdo::CMD_RUN_REFRESH;
      }
      options.tasks.push_back(spec);
    } else {
      error = "unknown option: " + name;
      return false;
    }
  }
  // Checked after the loop, so --server may also follow the tasks.
  if (!options.tasks.empty() && options.server.empty()) {
    error = "tasks at start want --server";
    return false;
  }
  if (options.quitAfterComplete && options.tasks.empty()) {
    error = "--quit-after-complete wants tasks to wait for";
    return false;
  }
  return true;
}
