// The service the task fuzzers share: initialised with a data folder of its
// own under ZAZ_FUZZ_WORKDIR (or the temporary folder), never started, so
// that reports find no channel and no queue.
#ifndef ZAZ_FUZZ_FUZZSERVICE_H_
#define ZAZ_FUZZ_FUZZSERVICE_H_

#include <cstdlib>
#include <filesystem>
#include <string>

#include "svc/QKCmdService.h"

namespace zazfuzz {

inline DORevEdo::CQKCmdService* FuzzService() {
  static DORevEdo::CQKCmdService* service = [] {
    const char* work = std::getenv("ZAZ_FUZZ_WORKDIR");
    std::filesystem::path dir =
        work ? std::filesystem::path(work) : std::filesystem::temp_directory_path() / "zaz-fuzz";
    dir /= "cache-" + std::to_string(GetCurrentProcessId());
    std::filesystem::create_directories(dir);
    auto* s = new DORevEdo::CQKCmdService();
    s->Init(CString(dir.string().c_str()), "app", "EN");
    return s;
  }();
  return service;
}

}  // namespace zazfuzz

#endif  // ZAZ_FUZZ_FUZZSERVICE_H_
