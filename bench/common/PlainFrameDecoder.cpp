/*
 * Turns a byte stream cut at arbitrary places into a list of decoded parts. Add passes new bytes,
 * joined to the saved tail if there is one, to DecodeFrames, which hands each whole frame to
 * DecodeFrame, and that calls Inflate for the binary ones. Bytes that DecodeFrames does not use
 * become the next tail. m_nDataBytes is both the total reported and what Inflate subtracts from
 * its limit. Reset belongs between two answers, or the second adds to the first.
 */
#include "bench/common/PlainFrameDecoder.h"

#include <zlib.h>

#include <cstring>
#include <string_view>

#include "support/FrameFormat.h"

#ifdef ZAZ_BENCH_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace zazbench {
namespace {

// The library's limit on one answer's inflated bytes.
constexpr std::size_t kMaxInflated = std::size_t{256} << 20;

const std::uint8_t* Find(const std::uint8_t* p, std::size_t n, std::uint8_t b) {
  return static_cast<const std::uint8_t*>(std::memchr(p, b, n));
}

}  // namespace

// After this, m_inflater is kLibdeflate only in a build that has the library, so InflaterName
// tells which one really runs.
PlainFrameDecoder::PlainFrameDecoder(Inflater inflater)
    : m_inflater(HasLibdeflate() ? inflater : kZlib) {
#ifdef ZAZ_BENCH_LIBDEFLATE
  if (m_inflater == kLibdeflate) m_pLibdeflate = libdeflate_alloc_decompressor();
#endif
  // Value-initialized because zlib reads the allocator fields in inflateInit2; null there selects
  // its own allocator.
  m_pZlib = new z_stream{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // wrapper.
  inflateInit2(m_pZlib, 16 + MAX_WBITS);
}

PlainFrameDecoder::~PlainFrameDecoder() {
#ifdef ZAZ_BENCH_LIBDEFLATE
  if (m_pLibdeflate != nullptr) {
    libdeflate_free_decompressor(static_cast<libdeflate_decompressor*>(m_pLibdeflate));
  }
#endif
  // Must come before the delete: it frees zlib's inner state, which is reached through this
  // struct.
  inflateEnd(m_pZlib);
  delete m_pZlib;
}

bool PlainFrameDecoder::HasLibdeflate() {
#ifdef ZAZ_BENCH_LIBDEFLATE
  return true;
#else
  return false;
#endif
}

const char* PlainFrameDecoder::InflaterName() const {
  return m_inflater == kLibdeflate ? "libdeflate" : "zlib";
}

void PlainFrameDecoder::Reset() {
  // The tail and m_nSearched go together, since the second is an offset into the first; the
  // inflaters stay allocated for the next answer.
  m_tail.clear();
  m_nSearched = 0;
  m_parts.clear();
  m_nDataBytes = 0;
  m_nBadFrames = 0;
  m_bComplete = false;
}

void PlainFrameDecoder::Add(const std::uint8_t* p, std::size_t n) {
  // Between calls m_tail is either empty or begins with the start byte of an unfinished frame.
  if (m_tail.empty()) {
    const std::size_t nUsed = DecodeFrames(p, n);
    m_tail.assign(p + nUsed, p + n);
    return;
  }
  m_tail.insert(m_tail.end(), p, p + n);
  const std::size_t nUsed = DecodeFrames(m_tail.data(), m_tail.size());
  // What is left starts with the open frame that m_nSearched is about.
  m_tail.erase(m_tail.begin(), m_tail.begin() + static_cast<long>(nUsed));
}

std::size_t PlainFrameDecoder::DecodeFrames(const std::uint8_t* p, std::size_t n) {
  using namespace FrameFormat;
  std::size_t nPos = 0;
  while (nPos < n) {
    const std::uint8_t* pStart = Find(p + nPos, n - nPos, kStart);
    if (pStart == nullptr) return n;  // noise
    nPos = static_cast<std::size_t>(pStart - p);
    const std::size_t nLeft = n - nPos;
    // Enough bytes for the type and both length bytes, whichever kind of frame this turns out to
    // be.
    if (nLeft < kBinaryPayloadOffset) return nPos;
    if (pStart[kTypeOffset] == kBinaryType) {
      // Low byte first: 0x34 then 0x12 is 0x1234, a payload of 4660 bytes.
      const std::size_t nPayload =
          pStart[kLengthOffset] | (std::size_t{pStart[kLengthOffset + 1]} << 8);
      if (nLeft < nPayload + kBinaryOverhead) return nPos;
      DecodeFrame(pStart, nPayload, true);
      nPos += nPayload + kBinaryOverhead;
      continue;
    }
    // Text: the first 0x03 after what was looked at already.
    const std::size_t nFrom = m_nSearched > kTextPayloadOffset ? m_nSearched : kTextPayloadOffset;
    const std::uint8_t* pEnd = Find(pStart + nFrom, nLeft - nFrom, kTextEnd);
    if (pEnd == nullptr) {
      // Counted from the frame's start, which will be the front of m_tail. With 100 bytes in and
      // no end byte, the next call searches from offset 100, so small pieces do not cause the same
      // bytes to be scanned again.
      m_nSearched = nLeft;
      return nPos;
    }
    m_nSearched = 0;
    DecodeFrame(pStart, static_cast<std::size_t>(pEnd - pStart) - kTextPayloadOffset, false);
    nPos = static_cast<std::size_t>(pEnd - p) + 1;
  }
  return n;
}

void PlainFrameDecoder::DecodeFrame(const std::uint8_t* p, std::size_t nPayload, bool bBinary) {
  using namespace FrameFormat;
  const std::size_t nOffset = bBinary ? kBinaryPayloadOffset : kTextPayloadOffset;
  const std::uint8_t* pPayload = p + nOffset;
  const std::size_t nCovered = nOffset - kTypeOffset + nPayload;
  if (CheckByte(p + kTypeOffset, nCovered) != p[kCheckOffset] ||
      (!bBinary && Find(pPayload, nPayload, kBinaryType) != nullptr)) {
    ++m_nBadFrames;
    return;
  }
  // Comes after the check, so a damaged frame of another type still counts as bad, while an intact
  // one is passed over.
  if (!bBinary && p[kTypeOffset] != kContentType) return;
  const std::uint8_t* pZero = Find(pPayload, nPayload, 0);
  const std::string_view header(
      reinterpret_cast<const char*>(pPayload),
      pZero != nullptr ? static_cast<std::size_t>(pZero - pPayload) : nPayload);
  // The lines a client acts on: the code and whether this is the last part.
  bool bOk = false;
  // The last line may lack its line break. For "X-CODE:200\r\n" the line is bytes 0 to 9 and nLine
  // becomes 12, the header's size, which ends the loop.
  for (std::size_t nLine = 0; nLine < header.size();) {
    std::size_t nEnd = header.find("\r\n", nLine);
    if (nEnd == std::string_view::npos) nEnd = header.size();
    const std::string_view line = header.substr(nLine, nEnd - nLine);
    if (line == "X-CODE:200") bOk = true;
    if (line == "X-COMPLETE:1") m_bComplete = true;
    nLine = nEnd + 2;
  }
  if (!bOk || pZero == nullptr) return;
  const std::uint8_t* pData = pZero + 1;
  // The zero byte belongs to neither side: a 20-byte payload with a 12-byte header leaves 7 bytes
  // of data.
  const std::size_t nData = nPayload - static_cast<std::size_t>(pData - pPayload);
  std::string part;
  if (!bBinary) {
    part.assign(reinterpret_cast<const char*>(pData), nData);
  } else if (!Inflate(pData, nData, &part)) {
    ++m_nBadFrames;
    return;
  }
  m_nDataBytes += part.size();
  m_parts.push_back(std::move(part));
}

bool PlainFrameDecoder::Inflate(const std::uint8_t* p, std::size_t n, std::string* pOut) {
  // A gzip member has a 10-byte header and an 8-byte trailer; this also keeps the reads from the
  // end in range.
  if (n < 18) return false;
  // The gzip trailer's size, as far as the limit allows.
  const std::size_t nSize = p[n - 4] | (std::size_t{p[n - 3]} << 8) |
                            (std::size_t{p[n - 2]} << 16) | (std::size_t{p[n - 1]} << 24);
  // With 200 MiB kept so far, a trailer claiming 57 MiB is refused here, before memory is taken
  // for it.
  if (nSize > kMaxInflated - m_nDataBytes) return false;
  pOut->resize(nSize);
#ifdef ZAZ_BENCH_LIBDEFLATE
  if (m_inflater == kLibdeflate) {
    std::size_t nOut = 0;
    const libdeflate_result result = libdeflate_gzip_decompress(
        static_cast<libdeflate_decompressor*>(m_pLibdeflate), p, n, pOut->data(), nSize, &nOut);
    return result == LIBDEFLATE_SUCCESS && nOut == nSize;
  }
#endif
  // Lets one z_stream serve frame after frame without allocating its state again.
  inflateReset(m_pZlib);
  m_pZlib->next_in = const_cast<Bytef*>(p);
  m_pZlib->avail_in = static_cast<uInt>(n);
  m_pZlib->next_out = reinterpret_cast<Bytef*>(pOut->data());
  m_pZlib->avail_out = static_cast<uInt>(nSize);
  // The output has exactly the claimed size, so one call must reach the stream's end and leave no
  // room over; a wrong size fails either way.
  return inflate(m_pZlib, Z_FINISH) == Z_STREAM_END && m_pZlib->avail_out == 0;
}

}  // namespace zazbench
