// A cache file damaged on disk, or written by a hostile program: loading it
// must never crash, read past its end or allocate what the file does not hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "svc/QKCmdService.h"
#include "task/CmdTask.h"

namespace {

DORevEdo::CQKCmdService* Service() {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DORevEdo::CCmdTask task(Service());
  task.SetModule("m");
  task.SetCommand("c");
  task.SetCacheKey("k");
  std::filesystem::path path(std::string(task.GetCachePath().GetString()));
  std::filesystem::create_directories(path.parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  task.LoadCache();
  for (long seq = -1; seq <= 4; ++seq) {
    BYTE* part = nullptr;
    UINT length = 0;
    if (task.GetData(seq, &part, &length, TRUE)) {
      if (!part || length > size) __builtin_trap();  // more than the file held
      volatile BYTE end = part[length];              // the zero byte behind the part
      (void)end;
    }
    delete[] part;
  }
  return 0;
}
