#include "tools/frames/HeaderLines.h"

#include <stdexcept>

#include "support/FrameFormat.h"
#include "tools/frames/WireTime.h"

namespace qkframes {

bool HeaderLines::IsClean(std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\r':
      case '\n':
      case '\0':
      case '\x03':
      case '\x04':
        return false;
      default:
        break;
    }
  }
  return true;
}

// Both checks come before the first append, so a throw leaves the text as it was. A value may hold
// a colon, since readers split at the first one. A repeated name adds a second line and replaces
// nothing.
HeaderLines& HeaderLines::Add(std::string_view name, std::string_view value) {
  if (name.empty() || name.find(':') != std::string_view::npos || !IsClean(name)) {
    throw std::invalid_argument("bad header line name");
  }
  if (!IsClean(value)) throw std::invalid_argument("bad header line value");
  text_.append(name);
  text_.push_back(':');
  text_.append(value);
  text_.append("\r\n");
  return *this;
}

// Needs no check, as the other text was built by these same calls.
HeaderLines& HeaderLines::Append(const HeaderLines& other) {
  text_.append(other.text_);
  return *this;
}

HeaderLines& HeaderLines::Code(int code) {
  return Add(FrameFormat::kCodeLine, std::to_string(code));
}

HeaderLines& HeaderLines::Expire(std::int64_t when) {
  return Add(FrameFormat::kExpireLine, FormatWireTime(when));
}

HeaderLines& HeaderLines::ETag(std::int64_t version) {
  return Add(FrameFormat::kETagLine, FormatWireTime(version));
}

HeaderLines& HeaderLines::SeqNo(long seq) {
  return Add(FrameFormat::kSeqNoLine, std::to_string(seq));
}

HeaderLines& HeaderLines::TotalNo(long total) {
  return Add(FrameFormat::kTotalNoLine, std::to_string(total));
}

HeaderLines& HeaderLines::Complete(bool complete) {
  return Add(FrameFormat::kCompleteLine, complete ? "1" : "0");
}

HeaderLines& HeaderLines::Desc(std::string_view text) { return Add(FrameFormat::kDescLine, text); }

}  // namespace qkframes
