// gui-host: a sample host of the library with a window. A list view shows,
// as they arrive, the parts and statuses of three tasks of module "sample".
// Against a server run as `qkcmd-server --fixtures examples/gui-host/fixtures`:
//   gui-host [--check] [--data DIR] HOST:PORT
// The cookie, if the server wants one, comes from QKCMD_COOKIE.
#include <windows.h>
// commctrl.h needs the types of windows.h.
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "SampleWindow.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: gui-host [--check] [--data DIR] HOST:PORT\n");
  return 2;
}

std::string DefaultDataDir() {
  char temp[MAX_PATH] = {};
  const DWORD length = GetTempPathA(MAX_PATH, temp);
  return std::string(temp, length > 0 && length < MAX_PATH ? length : 0) + "zaz-gui-host";
}

}  // namespace

int main(int argc, char** argv) {
  SampleWindow::Options options;
  options.dataDir = DefaultDataDir();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--check") == 0) {
      options.check = true;
    } else if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
      options.dataDir = argv[++i];
    } else if (argv[i][0] != '-' && options.server.empty()) {
      options.server = argv[i];
    } else {
      return Usage();
    }
  }
  if (options.server.empty()) return Usage();
  if (const char* cookie = std::getenv("QKCMD_COOKIE")) options.cookie = cookie;

  // The list view lives in comctl32, which has to be told to register it.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&controls);

  SampleWindow window(options);
  int exitCode = 1;
  if (window.Open()) exitCode = window.Run();
  window.Close();
  return exitCode;
}
