// Answer bytes from a hostile server, offered to a task's decoder the way the
// HTTP handler offers them: in pieces, keeping what was not consumed, within
// a bounded window. Nothing may crash, hang, or grow without bound.
//
// The first byte picks how the rest is read: as raw bytes, or as a script of
// well-formed frames built by the frame encoder (so that the search reaches
// the header-line, multi-part and gzip paths at once), with noise between.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "svc/QKCmdService.h"
#include "task/CmdTask.h"
#include "tools/frames/Frames.h"
#include "transport/AsyncHttpHandler.h"

namespace {

std::string Script(const uint8_t* data, size_t size) {
  std::string out;
  size_t at = 0;
  while (at + 2 <= size) {
    uint8_t op = data[at];
    size_t len = data[at + 1];
    at += 2;
    std::string chunk(reinterpret_cast<const char*>(data + at), len < size - at ? len : size - at);
    at += chunk.size();
    qkframes::HeaderLines headers;
    headers.SeqNo(op >> 4).TotalNo((op >> 2) & 3);
    try {
      switch (op & 3) {
        case 0:
          out += qkframes::OkFrame(chunk, qkframes::Encoding::kGzip, headers);
          break;
        case 1:
          for (char& c : chunk) {
            if (c == 3 || c == 4) c = 'x';
          }
          out += qkframes::OkFrame(chunk, qkframes::Encoding::kText, headers);
          break;
        case 2:
          // Header lines and payload straight from the input.
          out += qkframes::BinaryFrame(
              chunk, (op & 0x80) ? qkframes::Check::kBad : qkframes::Check::kGood);
          break;
        default:
          out += chunk;  // noise
          break;
      }
    } catch (const std::exception&) {
      out += chunk;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A service that was never started: reports find no channel and no queue.
  static DORevEdo::CQKCmdService* service = new DORevEdo::CQKCmdService();
  if (size == 0) return 0;
  DORevEdo::CCmdTask task(service);

  std::string stream = (data[0] & 1)
                           ? Script(data + 1, size - 1)
                           : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t piece = (data[0] >> 1) * 9 + 1;
  const size_t kWindow = CAsyncHttpHandler::DECODE_WINDOW;
  std::vector<uint8_t> pending;
  for (size_t at = 0; at < stream.size(); at += piece) {
    size_t n = stream.size() - at < piece ? stream.size() - at : piece;
    pending.insert(pending.end(), stream.begin() + at, stream.begin() + at + n);
    int offered = static_cast<int>(pending.size() < kWindow ? pending.size() : kWindow);
    int consumed = 0;
    if (!task.DecodeFrames(pending.data(), offered, &consumed)) {
      pending.erase(pending.begin(), pending.begin() + offered);
      continue;
    }
    if (consumed < 0 || consumed > offered) __builtin_trap();
    pending.erase(pending.begin(), pending.begin() + consumed);
  }
  return 0;
}
