#ifndef ZAZ_TOOLS_FRAMES_FRAMEREADER_H_
#define ZAZ_TOOLS_FRAMES_FRAMEREADER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/frames/Bytes.h"

namespace qkframes {

// One frame as read from a stream, for checking what a server sent. The
// frames are found by the library's own scanner (support/FrameScanner.h);
// what they mean is read here, independent of the library's decoder.
struct ReadFrame {
  bool binary = false;
  std::uint8_t type = 0;  // text type byte, 0x04 for binary frames
  bool checkOk = false;
  // A text frame with a 0x04 before its 0x03, read up to the 0x04: no
  // payload, never checkOk.
  bool damaged = false;
  Bytes payload;
  // The header text's CR LF ended lines, split at the first colon.
  std::vector<std::pair<std::string, std::string>> lines;
  bool hasData = false;   // a zero byte and at least one byte after it
  Bytes data;             // raw for text frames, inflated for binary ones
  bool inflated = false;  // binary data that was a whole gzip stream

  // The value of the first line named `name`, ignoring case; "" if none.
  std::string Value(std::string_view name) const;
  bool Has(std::string_view name) const;
};

struct ReadResult {
  std::vector<ReadFrame> frames;
  size_t noiseBytes = 0;       // bytes outside frames that were skipped
  size_t incompleteBytes = 0;  // an unfinished frame at the end
};

// Reads every frame of `stream`, the way the library's decoder finds them.
ReadResult ReadFrames(std::string_view stream);

}  // namespace qkframes

#endif  // ZAZ_TOOLS_FRAMES_FRAMEREADER_H_
