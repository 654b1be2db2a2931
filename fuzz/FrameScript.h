// Turns fuzzer bytes into an answer stream: a script of well-formed frames
// built by the frame encoder (so that the search reaches the header-line,
// multi-part and gzip paths at once), with noise between. A noise step can
// repeat its bytes many times, so that short inputs still make frames too
// long for the decode window.
#ifndef ZAZ_FUZZ_FRAMESCRIPT_H_
#define ZAZ_FUZZ_FRAMESCRIPT_H_

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "tools/frames/Frames.h"

namespace zazfuzz {

// Past this the stream is not grown further: enough for several windows.
constexpr size_t kMaxScriptBytes = 1 << 20;

inline std::string FrameScript(const uint8_t* data, size_t size) {
  std::string out;
  size_t at = 0;
  while (at + 2 <= size && out.size() < kMaxScriptBytes) {
    const uint8_t op = data[at];
    const size_t len = data[at + 1];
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
        default: {
          // Noise, with the high bit repeated up to 2048 times.
          const size_t times = (op & 0x80) ? (((op >> 2) & 0x1f) + 1) * 64 : 1;
          for (size_t i = 0; i < times && out.size() < kMaxScriptBytes; ++i) out += chunk;
          break;
        }
      }
    } catch (const std::exception&) {
      out += chunk;
    }
  }
  return out;
}

}  // namespace zazfuzz

#endif  // ZAZ_FUZZ_FRAMESCRIPT_H_
