// The sample's main window: a menu and a toolbar to connect and to add,
// stop, cancel and release tasks, the event list, and a status bar with the connection and
// the counts. It is the window given to the library, so the library's
// notifications arrive here as WM_CMDSVC_NOTIFY.
#ifndef ZAZ_EXAMPLES_GUI_HOST_MAINWINDOW_H_
#define ZAZ_EXAMPLES_GUI_HOST_MAINWINDOW_H_

#include <windows.h>

#include <string>
#include <vector>

#include "EventList.h"
#include "ListSink.h"
#include "Settings.h"
#include "StartOptions.h"
#include "ZAZadIve.h"

class MainWindow {
 public:
  explicit MainWindow(const StartOptions& options);

  // Creates and shows the window, starts the library, and connects and adds
  // the tasks that the options ask for; false with a message box when the
  // window or the library cannot start.
  bool Open(int nCmdShow);
  // Runs until the window is closed; the process's exit code.
  int Run();

 private:
  static LRESULT CALLBACK WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);
  bool CreateChildren();
  bool CreateToolbar();
  void Layout();
  void OnCommand(int id);
  void OnNotify(WPARAM wParam, LPARAM lParam);
  bool TaskSelected() const;
  void EnableCommands(HMENU hMenu);
  void UpdateToolbar();
  void ShowTaskMenu(LPARAM lParam);

  bool Connect(const std::string& server, const std::string& cookie);
  // The new task's id, or -1 when it did not start.
  long StartTask(const TaskSpec& spec);
  // Stop, Cancel or Release of the task of the selected row.
  void OnSelectedTask(int id);
  void UpdateStatusBar();

  // With --quit-after-complete: whether every task of the command line has
  // shown its end, and what is done once it has.
  bool StartTasksDone() const;
  void OnEvent();
  void Finish(int exitCode);
  bool WriteRows() const;
  bool WriteScreenshot() const;
  // A failure: on the screen, or with --quit-after-complete in the rows
  // file and the exit code, as no one is there to read a message box.
  void Fail(const std::string& text);
  void Shutdown();

  StartOptions m_options;
  Settings m_settings;
  HWND m_hWnd = nullptr;
  HWND m_hToolbar = nullptr;
  HWND m_hStatus = nullptr;
  HFONT m_hFont = nullptr;
  HACCEL m_hAccelerators = nullptr;
  EventList m_list;
  ListSink m_sink;
  bool m_libraryUp = false;
  std::string m_connection;          // the server, or empty
  std::vector<long> m_startTaskIds;  // the command line's tasks
  bool m_finishing = false;
  std::string m_failure;
  int m_exitCode = 0;
};

#endif  // ZAZ_EXAMPLES_GUI_HOST_MAINWINDOW_H_
