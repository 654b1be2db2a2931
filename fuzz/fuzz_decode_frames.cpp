// Answer bytes from a hostile server, offered to a task's decoder the way the
// HTTP handler offers them: in pieces, keeping what was not consumed, within
// a bounded window. Nothing may crash, hang, or grow without bound.
//
// The first byte picks how the rest is read: as raw bytes, or as a frame
// script (FrameScript.h).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FrameScript.h"
#include "svc/QKCmdService.h"
#include "task/CmdTask.h"
#include "transport/AsyncHttpHandler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A service that was never started: reports find no channel and no queue.
  static DORevEdo::CQKCmdService* service = new DORevEdo::CQKCmdService();
  if (size == 0) return 0;
  DORevEdo::CCmdTask task(service);

  std::string stream = (data[0] & 1)
                           ? zazfuzz::FrameScript(data + 1, size - 1)
                           : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t piece = (data[0] >> 1) * 9 + 1;
  const size_t kWindow = CAsyncHttpHandler::DECODE_WINDOW;
  std::vector<uint8_t> pending;
  for (size_t at = 0; at < stream.size(); at += piece) {
    size_t n = stream.size() - at < piece ? stream.size() - at : piece;
    pending.insert(pending.end(), stream.data() + at, stream.data() + at + n);
    int offered = static_cast<int>(pending.size() < kWindow ? pending.size() : kWindow);
    int consumed = 0;
    if (task.DecodeFrames(pending.data(), offered, &consumed).IsFailed()) {
      pending.erase(pending.begin(), pending.begin() + offered);
      continue;
    }
    if (consumed < 0 || consumed > offered) __builtin_trap();
    pending.erase(pending.begin(), pending.begin() + consumed);
  }
  return 0;
}
