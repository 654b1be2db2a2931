// The framed answer format of the command server: what its bytes are.
//
// An answer is a stream of frames; bytes before a frame start (0x02) belong
// to no frame and are passed over.
//
// Text frame (type byte not 0x04):
//
//   offset  length  content
//   0       1       0x02
//   1       1       check byte
//   2       1       type; only kContentType carries content, other types
//                   are checked and skipped
//   3       P       payload; holds no 0x03 and no 0x04
//   3 + P   1       0x03
//
// Binary frame (type byte 0x04), L + 6 bytes in all:
//
//   offset  length  content
//   0       1       0x02
//   1       1       check byte
//   2       1       0x04
//   3       2       L, the payload length, 16-bit little-endian
//   5       L       payload
//   5 + L   1       closing byte, never looked at (encoders write 0x03)
//
// The check byte is the sum modulo 256 of the bytes it covers: from the
// type byte up to the last payload byte. A 0x04 before the 0x03 of a text
// frame is damage.
//
// A payload is the header text (CR LF ended "name:value" lines), then, when
// the frame carries data, one zero byte and the data: raw in a text frame,
// a gzip stream in a binary frame.
//
// The largest frame is a binary one with a 65,535-byte payload; a text
// frame longer than that is refused.
//
// Plain C++ on purpose: the library, the reference server and the tests
// all read and write frames by this one description.
#ifndef ZAZ_SUPPORT_FRAMEFORMAT_H_
#define ZAZ_SUPPORT_FRAMEFORMAT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace FrameFormat {

constexpr std::uint8_t kStart = 0x02;
constexpr std::uint8_t kTextEnd = 0x03;
constexpr std::uint8_t kBinaryType = 0x04;
constexpr std::uint8_t kContentType = 0x05;

constexpr std::size_t kCheckOffset = 1;
constexpr std::size_t kTypeOffset = 2;
constexpr std::size_t kTextPayloadOffset = 3;
constexpr std::size_t kLengthOffset = 3;
constexpr std::size_t kBinaryPayloadOffset = 5;
// 0x02, check byte, 0x04, two length bytes and the closing byte.
constexpr std::size_t kBinaryOverhead = 6;

constexpr std::size_t kMaxBinaryPayload = 65535;
constexpr std::size_t kMaxFrameLength = kMaxBinaryPayload + kBinaryOverhead;  // 65,541

// The names of a frame's header lines. A reader matches them ignoring case,
// and all but X-DESC as a prefix of the line's name.
constexpr char kCodeLine[] = "X-CODE";
constexpr char kExpireLine[] = "X-EXPIRE";
constexpr char kETagLine[] = "X-ETAG";
constexpr char kDescLine[] = "X-DESC";
constexpr char kSeqNoLine[] = "X-SEQNO";
constexpr char kTotalNoLine[] = "X-TOTALNO";
constexpr char kCompleteLine[] = "X-COMPLETE";

// The sum modulo 256 of the nLength bytes at p.
inline std::uint8_t CheckByte(const std::uint8_t* p, std::size_t nLength) {
  // Eight bytes at a time: the even and the odd bytes of each word add up
  // in 16-bit lanes, which 128 words (at most 510 a lane each) cannot
  // overflow.
  constexpr std::uint64_t kEvenBytes = 0x00FF00FF00FF00FFull;
  constexpr std::size_t kWordsPerFold = 128;
  unsigned nSum = 0;
  std::size_t i = 0;
  while (nLength - i >= 8) {
    std::uint64_t nLanes = 0;
    const std::size_t nWords =
        (nLength - i) / 8 < kWordsPerFold ? (nLength - i) / 8 : kWordsPerFold;
    for (std::size_t k = 0; k < nWords; ++k, i += 8) {
      std::uint64_t nWord;
      std::memcpy(&nWord, p + i, sizeof nWord);
      nLanes += (nWord & kEvenBytes) + ((nWord >> 8) & kEvenBytes);
    }
    nSum += static_cast<unsigned>((nLanes & 0xFFFF) + ((nLanes >> 16) & 0xFFFF) +
                                  ((nLanes >> 32) & 0xFFFF) + (nLanes >> 48));
  }
  for (; i < nLength; ++i) nSum += p[i];
  return static_cast<std::uint8_t>(nSum);
}

}  // namespace FrameFormat

#endif  // ZAZ_SUPPORT_FRAMEFORMAT_H_
