// Follows the library's log files: each new whole line goes to a handler,
// and with echo (qkcmd -v) to standard error as well. The host sees only
// the log folder, so it reads the files there each time an event or a tick
// comes in.
#ifndef QKCMD_LOGMIRROR_H_
#define QKCMD_LOGMIRROR_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace qkcmd {

class LogMirror {
 public:
  using LineHandler = std::function<void(const std::string& line)>;

  void Enable(const std::string& logDir, bool echo, LineHandler onLine);
  // Files already there when the mirror starts are followed from their end.
  void SkipExisting();
  void Pump();
  // The file the last line came from; empty before any.
  const std::string& lastFile() const { return lastFile_; }

 private:
  std::string dir_;
  bool echo_ = false;
  LineHandler onLine_;
  std::map<std::string, std::uintmax_t> offsets_;
  std::string lastFile_;
};

}  // namespace qkcmd

#endif  // QKCMD_LOGMIRROR_H_
