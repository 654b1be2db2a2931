#ifndef ZAZ_TOOLS_FRAMES_FRAMES_H_
#define ZAZ_TOOLS_FRAMES_FRAMES_H_

// The framed answer format of the command server, as an encoder.
//
//   text frame:   02 check type payload 03            payload holds no 03 or 04
//   binary frame: 02 check 04 L(le16) payload close   L <= 65535, close is 03
//
// The check byte is the sum modulo 256 of the bytes from the type byte up to
// the last payload byte. A payload is the header text (CR LF ended lines),
// then, when the frame carries data, a zero byte and the data: raw in a
// text frame, a gzip stream in a binary frame. Only text type 5 carries
// content; other text types are skipped by readers.
//
// Builders throw std::invalid_argument for bytes that cannot stand where
// they were put and std::length_error for a binary payload over 65535 bytes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/frames/Bytes.h"
#include "tools/frames/FrameReader.h"
#include "tools/frames/Gzip.h"
#include "tools/frames/HeaderLines.h"
#include "tools/frames/RequestBody.h"
#include "tools/frames/WireTime.h"

namespace qkframes {

constexpr std::uint8_t kFrameStart = 0x02;
constexpr std::uint8_t kTextEnd = 0x03;
constexpr std::uint8_t kBinaryType = 0x04;
constexpr std::uint8_t kContentType = 0x05;
constexpr size_t kMaxBinaryPayload = 65535;
constexpr size_t kBinaryOverhead = 6;  // 02, check, 04, two length bytes, close

// kBad writes the right check byte plus one, which never matches.
enum class Check { kGood, kBad };

enum class Encoding { kText, kGzip };

// Sum modulo 256 of `covered`.
std::uint8_t CheckByte(std::string_view covered);

// True when `data` may stand in a text frame's payload (no 0x03, no 0x04).
bool FitsTextFrame(std::string_view data);

Bytes TextFrame(std::string_view payload, std::uint8_t type = kContentType,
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
