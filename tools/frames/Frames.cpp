/*
 * Encodes answers as frames, from the inside out: header lines are joined with the data by
 * Payload, then wrapped by TextFrame or BinaryFrame. OkFrame, NotModifiedFrame and ErrorFrame put
 * their code line first and the caller's headers after it, so a reader that takes the first line
 * of a name, as ReadFrame::Value does, gets the builder's code.
 */
#include "tools/frames/Frames.h"

#include <stdexcept>

namespace qkframes {
namespace {

using FrameFormat::kBinaryOverhead;
using FrameFormat::kBinaryType;
using FrameFormat::kContentType;
using FrameFormat::kMaxBinaryPayload;
using FrameFormat::kStart;
using FrameFormat::kTextEnd;

std::uint8_t Seal(std::uint8_t good, Check check) {
  // The cast wraps 0xff to 0, so the bad byte differs from the good one for every sum.
  return check == Check::kGood ? good : static_cast<std::uint8_t>(good + 1);
}

}  // namespace

std::uint8_t CheckByte(std::string_view covered) {
  return FrameFormat::CheckByte(reinterpret_cast<const std::uint8_t*>(covered.data()),
                                covered.size());
}

bool FitsTextFrame(std::string_view data) {
  // The array has no zero at its end, so the view below is given its size.
  const char kEnds[] = {static_cast<char>(kTextEnd), static_cast<char>(kBinaryType)};
  return data.find_first_of(std::string_view(kEnds, sizeof kEnds)) == std::string_view::npos;
}

Bytes TextFrame(std::string_view payload, std::uint8_t type, Check check) {
  if (type == kBinaryType || type == kTextEnd) throw std::invalid_argument("bad text frame type");
  if (!FitsTextFrame(payload)) throw std::invalid_argument("text frame payload holds 03 or 04");
  Bytes frame;
  frame.reserve(payload.size() + 4);
  frame.push_back(static_cast<char>(kStart));
  frame.push_back('\0');
  frame.push_back(static_cast<char>(type));
  frame.append(payload);
  // The sum covers the type byte and the payload, not the start, the check byte itself or the end
  // byte, so it is taken before kTextEnd is appended. For a 304 without headers it is 5 + 648 =
  // 653, modulo 256 141, or 0x8D.
  frame[1] = static_cast<char>(Seal(CheckByte(std::string_view(frame).substr(2)), check));
  frame.push_back(static_cast<char>(kTextEnd));
  return frame;
}

Bytes BinaryFrame(std::string_view payload, Check check) {
  if (payload.size() > kMaxBinaryPayload) throw std::length_error("binary frame payload too long");
  Bytes frame;
  frame.reserve(payload.size() + kBinaryOverhead);
  frame.push_back(static_cast<char>(kStart));
  frame.push_back('\0');
  frame.push_back(static_cast<char>(kBinaryType));
  // The length goes low byte first: 300 bytes, 0x012C, are written as 2C 01. Both bytes are
  // covered by the check byte.
  frame.push_back(static_cast<char>(payload.size() & 0xff));
  frame.push_back(static_cast<char>(payload.size() >> 8));
  frame.append(payload);
  frame[1] = static_cast<char>(Seal(CheckByte(std::string_view(frame).substr(2)), check));
  frame.push_back(static_cast<char>(kTextEnd));
  return frame;
}

Bytes Payload(std::string_view headerText) { return Bytes(headerText); }

Bytes Payload(std::string_view headerText, std::string_view data) {
  Bytes payload;
  payload.reserve(headerText.size() + 1 + data.size());
  payload.append(headerText);
  payload.push_back('\0');
  payload.append(data);
  return payload;
}

Bytes OkFrame(std::string_view data, Encoding encoding, const HeaderLines& headers, Check check) {
  HeaderLines lines;
  lines.Code(200).Append(headers);
  // Compressed data may well hold 03 or 04, which a binary frame can carry because it states its
  // length. The text frame below throws for data holding either.
  if (encoding == Encoding::kGzip) return BinaryFrame(Payload(lines.Text(), Gzip(data)), check);
  return TextFrame(Payload(lines.Text(), data), kContentType, check);
}

Bytes NotModifiedFrame(const HeaderLines& headers, Check check) {
  HeaderLines lines;
  lines.Code(304).Append(headers);
  return TextFrame(Payload(lines.Text()), kContentType, check);
}

Bytes ErrorFrame(std::string_view desc, const HeaderLines& headers, int code, Check check) {
  HeaderLines lines;
  lines.Code(code);
  if (!desc.empty()) lines.Desc(desc);
  lines.Append(headers);
  return TextFrame(Payload(lines.Text()), kContentType, check);
}

}  // namespace qkframes
