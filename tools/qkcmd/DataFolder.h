// The data folder qkcmd hands to the library: made when it is missing (the
// named folder only, or the default under a home that exists), and checked
// for writing, so that a run without cache or log says so.
#ifndef QKCMD_DATAFOLDER_H_
#define QKCMD_DATAFOLDER_H_

#include <string>

namespace qkcmd {

// Empty when dir can be used; else a warning. named: the user gave dir, so
// only dir itself is made, never a parent of it.
std::string PrepareDataFolder(const std::string& dir, bool named);

// After the library started: a warning when its log folder (dir/Log) is
// missing or cannot be written, else empty.
std::string CheckLogFolder(const std::string& logDir);

// dir/Log, with the platform's separator.
std::string LogFolderOf(const std::string& dataDir);

}  // namespace qkcmd

#endif  // QKCMD_DATAFOLDER_H_
