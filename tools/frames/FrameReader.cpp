#include "tools/frames/FrameReader.h"

#include <cctype>

#include "tools/frames/Frames.h"

namespace qkframes {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

void SplitPayload(ReadFrame* frame) {
  std::string_view payload = frame->payload;
  size_t zero = payload.find('\0');
  std::string_view text = payload.substr(0, zero);
  size_t pos = 0;
  for (size_t end; (end = text.find("\r\n", pos)) != std::string_view::npos; pos = end + 2) {
    std::string_view line = text.substr(pos, end - pos);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    frame->lines.emplace_back(std::string(line.substr(0, colon)),
                              std::string(line.substr(colon + 1)));
  }
  if (zero == std::string_view::npos || zero + 1 >= payload.size()) return;
  frame->hasData = true;
  std::string_view data = payload.substr(zero + 1);
  if (!frame->binary) {
    frame->data.assign(data);
    return;
  }
  if (auto inflated = Gunzip(data)) {
    frame->data = std::move(*inflated);
    frame->inflated = true;
  }
}

}  // namespace

std::string ReadFrame::Value(std::string_view name) const {
  for (const auto& [key, value] : lines) {
    if (SameName(key, name)) return value;
  }
  return std::string();
}

bool ReadFrame::Has(std::string_view name) const {
  for (const auto& line : lines) {
    if (SameName(line.first, name)) return true;
  }
  return false;
}

ReadResult ReadFrames(std::string_view stream) {
  ReadResult result;
  size_t pos = 0;
  while (pos < stream.size()) {
    size_t start = stream.find(static_cast<char>(kFrameStart), pos);
    if (start == std::string_view::npos) {
      result.noiseBytes += stream.size() - pos;
      break;
    }
    result.noiseBytes += start - pos;
    std::string_view rest = stream.substr(start);
    if (rest.size() < 3) {
      result.incompleteBytes = rest.size();
      break;
    }
    ReadFrame frame;
    frame.type = static_cast<std::uint8_t>(rest[2]);
    size_t covered = 0;  // bytes under the check byte, from offset 2
    size_t length = 0;   // whole frame
    if (frame.type == kBinaryType) {
      frame.binary = true;
      if (rest.size() < 5) {
        result.incompleteBytes = rest.size();
        break;
      }
      size_t l = static_cast<unsigned char>(rest[3]) | (static_cast<unsigned char>(rest[4]) << 8);
      length = l + kBinaryOverhead;
      if (rest.size() < length) {
        result.incompleteBytes = rest.size();
        break;
      }
      covered = l + 3;
      frame.payload.assign(rest.substr(5, l));
    } else {
      size_t end = rest.find(static_cast<char>(kTextEnd), 2);
      if (end == std::string_view::npos) {
        result.incompleteBytes = rest.size();
        break;
      }
      length = end + 1;
      covered = end - 2;
      if (end > 3) frame.payload.assign(rest.substr(3, end - 3));
    }
    frame.checkOk = CheckByte(rest.substr(2, covered)) == static_cast<std::uint8_t>(rest[1]);
    SplitPayload(&frame);
    result.frames.push_back(std::move(frame));
    pos = start + length;
  }
  return result;
}

}  // namespace qkframes
