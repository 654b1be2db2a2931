// What the command line asks of the sample at start. Without arguments the
// window opens empty and the menus do the rest; the options connect and add
// tasks at once, and let a script take the window's picture and its rows.
#ifndef ZAZ_EXAMPLES_GUI_HOST_STARTOPTIONS_H_
#define ZAZ_EXAMPLES_GUI_HOST_STARTOPTIONS_H_

#include <string>
#include <vector>

#include "ZAZadIve.h"

struct TaskSpec {
  std::string module;
  std::string command;
  std::string body;
  std::string cacheKey;
  long mode = DORevEdo::CMD_RUN_ONCE;
  long intervalMs = 0;  // periodic tasks only
};

struct StartOptions {
  std::string server;   // connect at start when not empty
  std::string dataDir;  // the settings and the library's cache; empty: the default
  std::vector<TaskSpec> tasks;
  std::string rowsFile;        // the list's rows, read back from the list view
  std::string screenshotFile;  // a BMP of the window, frame included
  bool quitAfterComplete = false;
  bool showUsage = false;    // --help or /?: the usage dialog, nothing else
  int deadlineSeconds = 60;  // for --quit-after-complete
};

// The options' text, for the usage dialog.
const char* StartUsage();

// Parses argv[1..argc-1]; false with the reason in error.
bool ParseStartOptions(int argc, char** argv, StartOptions& options, std::string& error);

#endif  // ZAZ_EXAMPLES_GUI_HOST_STARTOPTIONS_H_
