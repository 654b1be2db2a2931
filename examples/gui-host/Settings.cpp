/*
 * Keeps the sample's settings in an INI file through the Windows profile calls. Load builds the
 * file's path and fills the fields, and Save writes the same keys back to that path, so Load has
 * to come first. The task body passes through Escape on the way out and Unescape on the way in,
 * which keeps a text of several lines on one INI line.
 */
#include "Settings.h"

#include <shlobj.h>

namespace {

const char kServer[] = "Server";
const char kTask[] = "Task";
const char kWindow[] = "Window";

std::string ReadText(const std::string& path, const char* section, const char* key,
                     const std::string& fallback) {
  char text[1024] = {};
  GetPrivateProfileStringA(section, key, fallback.c_str(), text, sizeof text, path.c_str());
  return text;
}

long ReadNumber(const std::string& path, const char* section, const char* key, long fallback) {
  // The call returns an unsigned value; the cast to a 32-bit long brings negative ones back, such
  // as -8 for a window left of the main screen or CW_USEDEFAULT itself.
  return static_cast<long>(GetPrivateProfileIntA(section, key, fallback, path.c_str()));
}

bool WriteText(const std::string& path, const char* section, const char* key,
               const std::string& value) {
  return WritePrivateProfileStringA(section, key, value.c_str(), path.c_str()) != FALSE;
}

// Bodies may hold line breaks, which an INI line cannot: kept as \n and \\.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Doubling the backslash keeps a typed \n apart from a line break: C:\new is stored as C:\\new
    // and comes back unchanged.
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c != '\r') {
      out += c;
    }
  }
  return out;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept as it is.
    if (text[i] == '\\' && i + 1 < text.size()) {
      ++i;
      out += text[i] == 'n' ? "\r\n" : std::string(1, text[i]);
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string Settings::DefaultDataDir() {
  char folder[MAX_PATH] = {};
  if (FAILED(
          SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, folder))) {
    return "";
  }
  std::string dir = std::string(folder) + "\\gui-host";
  CreateDirectoryA(dir.c_str(), nullptr);  // an existing one is fine
  return dir;
}

void Settings::Load(const std::string& dataDir) {
  m_path = dataDir + "\\gui-host.ini";
  // The current value is the fallback, so a server set before Load survives a file without one.
  server = ReadText(m_path, kServer, "Address", server);
  lastTask.module = ReadText(m_path, kTask, "Module", "sample");
  lastTask.command = ReadText(m_path, kTask, "Command", "report");
  lastTask.body = Unescape(ReadText(m_path, kTask, "Body", "all"));
  lastTask.cacheKey = ReadText(m_path, kTask, "CacheKey", "");
  lastTask.mode = ReadNumber(m_path, kTask, "Mode", DORevEdo::CMD_RUN_ONCE);
  lastTask.intervalMs = ReadNumber(m_path, kTask, "IntervalMs", 1000);
  window.left = ReadNumber(m_path, kWindow, "Left", CW_USEDEFAULT);
  window.top = ReadNumber(m_path, kWindow, "Top", CW_USEDEFAULT);
  window.right = ReadNumber(m_path, kWindow, "Width", 0);
  window.bottom = ReadNumber(m_path, kWindow, "Height", 0);
}

bool Settings::Save() const {
  bool ok = WriteText(m_path, kServer, "Address", server);
  // The write stands before && ok, so a failed key does not keep the later ones from being
  // written.
  ok = WriteText(m_path, kTask, "Module", lastTask.module) && ok;
  ok = WriteText(m_path, kTask, "Command", lastTask.command) && ok;
  ok = WriteText(m_path, kTask, "Body", Escape(lastTask.body)) && ok;
  ok = WriteText(m_path, kTask, "CacheKey", lastTask.cacheKey) && ok;
  ok = WriteText(m_path, kTask, "Mode", std::to_string(lastTask.mode)) && ok;
  ok = WriteText(m_path, kTask, "IntervalMs", std::to_string(lastTask.intervalMs)) && ok;
  ok = WriteText(m_path, kWindow, "Left", std::to_string(window.left)) && ok;
  ok = WriteText(m_path, kWindow, "Top", std::to_string(window.top)) && ok;
  ok = WriteText(m_path, kWindow, "Width", std::to_string(window.right)) && ok;
  ok = WriteText(m_path, kWindow, "Height", std::to_string(window.bottom)) && ok;
  return ok;
}
