/*
 * Takes a stream of frames apart. ReadFrames goes from one scan result to the next, counts the
 * bytes before each frame as noise, and hands the payload of an undamaged frame to SplitPayload,
 * which fills in the header lines and the data. A wrong check byte does not stop this: it is
 * recorded in checkOk and the payload is read just the same.
 */
#include "tools/frames/FrameReader.h"

#include <cctype>

#include "support/FrameScanner.h"
#include "tools/frames/Frames.h"

namespace qkframes {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // toupper is undefined for negative values other than EOF, which a plain char above 0x7f could
    // be.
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
  // Without a zero byte `zero` is npos and the whole payload is header text.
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
  // Data that does not inflate leaves `data` empty and `inflated` false, while hasData stays true;
  // that tells it from a frame without data.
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
  const auto* p = reinterpret_cast<const std::uint8_t*>(stream.data());
  size_t pos = 0;
  for (;;) {
    const FrameScan scan = CFrameScanner::Scan(p, stream.size(), pos);
    // Added before the tests below, so bytes skipped ahead of an unfinished frame are counted as
    // well.
    result.noiseBytes += scan.nStart - pos;
    if (scan.kind == FrameScan::kNone) break;
    if (!scan.bComplete) {
      result.incompleteBytes = stream.size() - scan.nStart;
      break;
    }
    ReadFrame frame;
    frame.type = p[scan.nStart + FrameFormat::kTypeOffset];
    if (scan.kind == FrameScan::kDamaged) {
      // Refused by the decoder whatever its check byte says.
      frame.damaged = true;
    } else {
      frame.binary = scan.kind == FrameScan::kBinary;
      frame.checkOk = scan.CheckMatches(p);
      frame.payload.assign(stream.substr(scan.PayloadOffset(), scan.PayloadLength()));
      SplitPayload(&frame);
    }
    result.frames.push_back(std::move(frame));
    pos = scan.End();
  }
  return result;
}

}  // namespace qkframes
