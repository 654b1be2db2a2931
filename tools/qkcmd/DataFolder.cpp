/*
 * Makes the library's data folder when it is missing and tests it, and later its log folder, by
 * really writing a file. Problems come back as warning texts, with an empty string for success, so
 * the caller decides whether the run goes on.
 */
#include "DataFolder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace qkcmd {
namespace {

// A file can be made in dir (and is removed again).
bool CanWriteIn(const fs::path& dir) {
  const fs::path probe = dir / ".qkcmd-write-check";
  // The temporary stream closes the file at the end of this statement; Windows would refuse to
  // remove it while it is open.
  bool ok = static_cast<bool>(std::ofstream(probe, std::ios::binary) << "x");
  std::error_code ec;
  fs::remove(probe, ec);
  return ok;
}

}  // namespace

std::string LogFolderOf(const std::string& dataDir) {
#if defined(_WIN32)
  return dataDir + "\\Log";
#else
  return dataDir + "/Log";
#endif
}

std::string PrepareDataFolder(const std::string& dir, bool named) {
  const fs::path path(dir);
  std::error_code ec;
  if (!fs::is_directory(path, ec)) {
    // For a default of /home/u/.cache/qkcmd the folder that must exist is /home/u, and .cache may
    // be made; for a named folder it is the direct parent.
    const fs::path parent = path.parent_path();
    // The default may make the cache level of a home that exists
    // (~/.cache), never the home itself.
    const fs::path mustExist = named ? parent : parent.parent_path();
    // A bare relative name such as "data" has an empty parent, meaning the current folder, and
    // needs no test.
    if (!mustExist.empty() && !fs::is_directory(mustExist, ec)) {
      return "the data folder " + dir + " cannot be made: " + mustExist.string() +
             " does not exist; the run has no cache and no log" +
             (named ? "" : " (give --data-dir DIR)");
    }
    if (named) {
      // This makes one level only, while the default below may need two.
      fs::create_directory(path, ec);
    } else {
      fs::create_directories(path, ec);
    }
    if (ec || !fs::is_directory(path)) {
      return "the data folder " + dir + " cannot be made (" + ec.message() +
             "); the run has no cache and no log";
    }
  }
  if (!CanWriteIn(path)) {
    return "the data folder " + dir + " cannot be written; the run has no cache and no log";
  }
  return std::string();
}

std::string CheckLogFolder(const std::string& logDir) {
  std::error_code ec;
  if (!fs::is_directory(logDir, ec)) return "the library has no log folder " + logDir;
  if (!CanWriteIn(logDir)) return "the log folder " + logDir + " cannot be written";
  return std::string();
}

}  // namespace qkcmd
