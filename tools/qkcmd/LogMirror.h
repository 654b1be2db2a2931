// Copies the library's new log lines to standard error (qkcmd -v). The host
// sees only the log folder, so it follows the files there, each time an
// event or a tick comes in.
#ifndef QKCMD_LOGMIRROR_H_
#define QKCMD_LOGMIRROR_H_

#include <cstdint>
#include <map>
#include <string>

namespace qkcmd {

class LogMirror {
 public:
  void Enable(const std::string& logDir) { dir_ = logDir; }
  // Files already there when the mirror starts are followed from their end.
  void SkipExisting();
  void Pump();

 private:
  std::string dir_;
  std::map<std::string, std::uintmax_t> offsets_;
};

}  // namespace qkcmd

#endif  // QKCMD_LOGMIRROR_H_
