// What the sample remembers between runs, in gui-host.ini in its data
// folder: the server and the last task's fields, the window's place. Never
// the cookie: it stays in memory for the one connection.
#ifndef ZAZ_EXAMPLES_GUI_HOST_SETTINGS_H_
#define ZAZ_EXAMPLES_GUI_HOST_SETTINGS_H_

#include <windows.h>

#include <string>

#include "StartOptions.h"

class Settings {
 public:
  // %LOCALAPPDATA%\gui-host, made when missing; empty when there is none.
  static std::string DefaultDataDir();

  // Reads dataDir\gui-host.ini; what it lacks keeps its default.
  void Load(const std::string& dataDir);
  // Writes it back; false when the file cannot be written.
  bool Save() const;

  std::string server;
  TaskSpec lastTask;
  RECT window{CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};  // left, top, width, height

 private:
  std::string m_path;
};

#endif  // ZAZ_EXAMPLES_GUI_HOST_SETTINGS_H_
