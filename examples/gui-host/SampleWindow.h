// The sample's main window: a list view of what three tasks report: one
// whose answer comes in several parts, one that runs periodically, and one
// that the server refuses with a status.
#ifndef ZAZ_EXAMPLES_GUI_HOST_SAMPLEWINDOW_H_
#define ZAZ_EXAMPLES_GUI_HOST_SAMPLEWINDOW_H_

#include <windows.h>

#include <string>

#include "EventList.h"
#include "ListSink.h"
#include "ZAZadIve.h"

class SampleWindow {
 public:
  struct Options {
    std::string server;   // host:port of the command server
    std::string dataDir;  // the library's cache folder
    std::string cookie;   // the host's secret, never shown
    // Report the rows on standard output once every task has shown its
    // events (the periodic one two answers), then wait for standard input
    // to close; give up after checkSeconds.
    bool check = false;
    int checkSeconds = 60;
  };

  explicit SampleWindow(const Options& options);

  // Creates the window, starts the library and the tasks; false with a
  // message on standard error when one of them fails.
  bool Open();
  // Runs until the window is closed; the process's exit code.
  int Run();
  // Ends the tasks and the library.
  void Close();

 private:
  static LRESULT CALLBACK WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);
  DORevEdo::ICmdTask* StartTask(const char* command, const char* body, long nMode,
                                long nIntervalMs);
  void OnEvent();
  void ReportRows(const char* verdict);
  void WaitForInputToClose();

  Options m_options;
  HWND m_hWnd = nullptr;
  EventList m_list;
  ListSink m_sink;
  bool m_libraryUp = false;
  DORevEdo::ICmdTask* m_pReport = nullptr;
  DORevEdo::ICmdTask* m_pTicker = nullptr;
  DORevEdo::ICmdTask* m_pAudit = nullptr;
  bool m_ready = false;
  int m_exitCode = 0;
};

#endif  // ZAZ_EXAMPLES_GUI_HOST_SAMPLEWINDOW_H_
