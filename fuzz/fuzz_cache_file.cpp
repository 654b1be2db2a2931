// A cache file damaged on disk, or written by a hostile program: loading it
// must never crash, read past its end or allocate what the file does not hold.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzService.h"
#include "task/CmdTask.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DORevEdo::CCmdTask task(zazfuzz::FuzzService());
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
