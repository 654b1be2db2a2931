#include "LogMirror.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace qkcmd {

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
    std::fwrite(bytes.data(), 1, static_cast<size_t>(end), stderr);
    offset += static_cast<std::uintmax_t>(end);
  }
  std::fflush(stderr);
}

}  // namespace qkcmd
