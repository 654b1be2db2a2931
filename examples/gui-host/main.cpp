// gui-host: a sample host of the library with a window. Started without
// arguments it opens its window; Server > Connect and Task > Add do the
// rest. Help > Command line lists the options that connect and add tasks at
// start, as the test does:
//   gui-host --server 127.0.0.1:8080 --once sample/report:all --quit-after-complete
#include <windows.h>
// commctrl.h needs the types of windows.h.
#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Dialogs.h"
#include "MainWindow.h"
#include "StartOptions.h"

namespace {

bool Unattended(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quit-after-complete") == 0) return true;
  }
  return false;
}

}  // namespace

int WINAPI WinMain(HINSTANCE /*hInstance*/, HINSTANCE /*hPrevInstance*/, LPSTR /*lpCmdLine*/,
                   int nCmdShow) {
  // The list view and the status bar live in comctl32, which has to be
  // told to register them.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);

  StartOptions options;
  std::string error;
  if (!ParseStartOptions(__argc, __argv, options, error)) {
    // A run that nobody watches gets no box to wait on: the reason goes to
    // standard error, where its caller looks.
    if (Unattended(__argc, __argv)) {
      std::fprintf(stderr, "gui-host: %s\n", error.c_str());
      return 2;
    }
    MessageBoxA(nullptr, error.c_str(), "gui-host", MB_OK | MB_ICONERROR);
    ShowUsage(nullptr);
    return 2;
  }
  if (options.showUsage) {
    ShowUsage(nullptr);
    return 0;
  }
  MainWindow window(options);
  if (!window.Open(nCmdShow)) return 1;
  return window.Run();
}
