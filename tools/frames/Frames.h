#ifndef ZAZ_TOOLS_FRAMES_FRAMES_H_
#define ZAZ_TOOLS_FRAMES_FRAMES_H_

// The framed answer format of support/FrameFormat.h, as an encoder.
//
// Only text type 5 (FrameFormat::kContentType) carries content; other text
// types are skipped by readers.
//
// Builders throw std::invalid_argument for bytes that cannot stand where
// they were put and std::length_error for a binary payload over
// FrameFormat::kMaxBinaryPayload bytes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/FrameFormat.h"
#include "tools/frames/Bytes.h"
#include "tools/frames/FrameReader.h"
#include "tools/frames/Gzip.h"
#include "tools/frames/HeaderLines.h"
#include "tools/frames/RequestBody.h"
#include "tools/frames/WireTime.h"

namespace qkframes {

// kBad writes the right check byte plus one, which never matches.
enum class Check { kGood, kBad };

enum class Encoding { kText, kGzip };

// Sum modulo 256 of `covered`.
std::uint8_t CheckByte(std::string_view covered);

// True when `data` may stand in a text frame's payload (no 0x03, no 0x04).
bool FitsTextFrame(std::string_view data);

Bytes TextFrame(std::string_view payload, std::uint8_t type = FrameFormat::kContentType,
                Check check = Check::kGood);
Bytes BinaryFrame(std::string_view payload, Check check = Check::kGood);

// Header text alone, or header text, a zero byte and data.
Bytes Payload(std::string_view headerText);
Bytes Payload(std::string_view headerText, std::string_view data);

// A code 200 part: "X-CODE:200" then `headers`, then the data, raw in a
// text frame or gzip-compressed in a binary frame.
Bytes OkFrame(std::string_view data, Encoding encoding, const HeaderLines& headers = {},
              Check check = Check::kGood);

// "X-CODE:304" then `headers`; with no headers exactly the 16 bytes
// 02 8D 05 "X-CODE:304\r\n" 03.
Bytes NotModifiedFrame(const HeaderLines& headers = {}, Check check = Check::kGood);

// "X-CODE:<code>", "X-DESC:<desc>" (left out when empty), then `headers`.
Bytes ErrorFrame(std::string_view desc, const HeaderLines& headers = {}, int code = 500,
                 Check check = Check::kGood);

}  // namespace qkframes

#endif  // ZAZ_TOOLS_FRAMES_FRAMES_H_
