// PlainFrameDecoder: the least a client must do with a framed answer as it
// streams in, written plainly and fast, to measure the library against:
// find each frame with memchr, check its sum (and that a text frame holds
// no 0x04), read its header lines, inflate gzip data (zlib, or libdeflate
// where it was built with it) and keep every part's data. A frame that
// arrives whole in one piece is decoded where it lies; only an unfinished
// tail is copied.
#ifndef ZAZ_BENCH_COMMON_PLAINFRAMEDECODER_H_
#define ZAZ_BENCH_COMMON_PLAINFRAMEDECODER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct z_stream_s;
using z_stream = z_stream_s;

namespace zazbench {

class PlainFrameDecoder {
 public:
  enum Inflater { kZlib, kLibdeflate };
  // kLibdeflate falls back to zlib when the bench was built without it.
  explicit PlainFrameDecoder(Inflater inflater = kZlib);
  ~PlainFrameDecoder();
  PlainFrameDecoder(const PlainFrameDecoder&) = delete;
  PlainFrameDecoder& operator=(const PlainFrameDecoder&) = delete;

  // A new answer: the parts and counts of the last are dropped.
  void Reset();
  void Add(const std::uint8_t* p, std::size_t n);

  std::size_t Parts() const { return m_parts.size(); }
  std::size_t DataBytes() const { return m_nDataBytes; }
  std::size_t BadFrames() const { return m_nBadFrames; }
  bool Complete() const { return m_bComplete; }

  const char* InflaterName() const;
  static bool HasLibdeflate();

 private:
  // Decodes the whole frames at the front of p[0, n); returns the bytes
  // used up.
  std::size_t DecodeFrames(const std::uint8_t* p, std::size_t n);
  void DecodeFrame(const std::uint8_t* p, std::size_t nPayload, bool bBinary);
  bool Inflate(const std::uint8_t* p, std::size_t n, std::string* pOut);

  std::vector<std::uint8_t> m_tail;
  std::size_t m_nSearched = 0;  // bytes of m_tail's open text frame looked at
  std::vector<std::string> m_parts;
  std::size_t m_nDataBytes = 0;
  std::size_t m_nBadFrames = 0;
  bool m_bComplete = false;
  Inflater m_inflater;
  z_stream* m_pZlib = nullptr;
  void* m_pLibdeflate = nullptr;
};

}  // namespace zazbench

#endif  // ZAZ_BENCH_COMMON_PLAINFRAMEDECODER_H_
