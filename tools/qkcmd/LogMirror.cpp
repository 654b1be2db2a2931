/*
 * Follows a folder of log files by remembering, for each path, the byte offset already handed on.
 * Enable sets the folder and the handler, SkipExisting moves the offsets to the present ends, and
 * each Pump reads what was added since. Without a folder, the last two do nothing.
 */
#include "LogMirror.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace qkcmd {

void LogMirror::Enable(const std::string& logDir, bool echo, LineHandler onLine) {
  dir_ = logDir;
  echo_ = echo;
  onLine_ = std::move(onLine);
}

void LogMirror::SkipExisting() {
  if (dir_.empty()) return;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir_, ec)) {
    if (entry.is_regular_file(ec)) offsets_[entry.path().string()] = entry.file_size(ec);
  }
}

void LogMirror::Pump() {
  if (dir_.empty()) return;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir_, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    std::string path = entry.path().string();
    std::uintmax_t size = entry.file_size(ec);
    // A path not met before starts at 0, so a log created after SkipExisting is read from its
    // beginning.
    std::uintmax_t& offset = offsets_[path];
    if (ec || size <= offset) continue;
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<char> bytes(size - offset);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::streamsize got = in.gcount();
    // Hand on whole lines only; a line being written is taken next time.
    std::streamsize end = got;
    while (end > 0 && bytes[end - 1] != '\n') --end;
    if (end == 0) continue;
    if (echo_) std::fwrite(bytes.data(), 1, static_cast<size_t>(end), stderr);
    if (onLine_) {
      size_t start = 0;
      for (size_t i = 0; i < static_cast<size_t>(end); ++i) {
        if (bytes[i] != '\n') continue;
        // For "ab\r\n" start is 0 and i is 3, so stop is 2 and the handler gets "ab". A bare
        // newline gives an empty line.
        size_t stop = i > start && bytes[i - 1] == '\r' ? i - 1 : i;
        onLine_(std::string(bytes.data() + start, stop - start));
        start = i + 1;
      }
    }
    offset += static_cast<std::uintmax_t>(end);
    lastFile_ = path;
  }
  if (echo_) std::fflush(stderr);
}

}  // namespace qkcmd
