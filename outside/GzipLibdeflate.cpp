/*
 * Inflates gzip members one after another with libdeflate, either into a buffer that grows or into
 * a caller's buffer of exact size. Both paths check each member's header first, then move the
 * input and output positions on by what libdeflate reports. Only the growing path retries when
 * space runs out; the exact one fails.
 */
#include <libdeflate.h>

#include <algorithm>
#include <cstring>

#include "outside/GzipInflate.h"

namespace {

constexpr BYTE kFlagHeaderCrc = 0x02;
constexpr BYTE kFlagExtra = 0x04;
constexpr BYTE kFlagName = 0x08;
constexpr BYTE kFlagComment = 0x10;
constexpr size_t kFixedHeader = 10;
constexpr size_t kTrailer = 8;
// Deflate gives at most 258 bytes for two bits.
constexpr size_t kMaxRatio = 1032;

class CDecompressor {
 public:
  CDecompressor() : m_p(libdeflate_alloc_decompressor()) {}
  ~CDecompressor() {
    if (m_p != nullptr) libdeflate_free_decompressor(m_p);
  }
  CDecompressor(const CDecompressor&) = delete;
  CDecompressor& operator=(const CDecompressor&) = delete;

  libdeflate_decompressor* Get() const { return m_p; }

 private:
  libdeflate_decompressor* m_p;
};

size_t Little16(const BYTE* p) { return p[0] | (static_cast<size_t>(p[1]) << 8); }

size_t Little32(const BYTE* p) { return Little16(p) | (Little16(p + 2) << 16); }

// The header's own check, when it has one, holds: libdeflate skips it
// unread, zlib refuses a header that does not match.
bool HeaderCheckHolds(const BYTE* p, size_t n) {
  if (n < kFixedHeader || (p[3] & kFlagHeaderCrc) == 0) return true;
  const BYTE nFlags = p[3];
  size_t nPos = kFixedHeader;
  if ((nFlags & kFlagExtra) != 0) {
    if (n - nPos < 2) return true;  // truncated: libdeflate refuses it
    // Two length bytes come before the extra data: a length of 5 moves nPos from 10 to 17.
    nPos += 2 + Little16(p + nPos);
  }
  // The name comes before the comment in the header, so this order matters; each ends with a zero
  // byte.
  for (const BYTE nFlag : {kFlagName, kFlagComment}) {
    if ((nFlags & nFlag) == 0) continue;
    const void* pZero = nPos < n ? std::memchr(p + nPos, 0, n - nPos) : nullptr;
    if (pZero == nullptr) return true;
    nPos = static_cast<size_t>(static_cast<const BYTE*>(pZero) - p) + 1;
  }
  if (nPos > n || n - nPos < 2) return true;
  // The stored check is the low 16 bits of the CRC-32 over every header byte before it.
  const unsigned nCrc = libdeflate_crc32(0, p, nPos) & 0xffffu;
  return nCrc == Little16(p + nPos);
}

}  // namespace

bool GzipInflate::WithLibdeflate(const BYTE* pIn, size_t nIn, size_t nMax,
                                 std::unique_ptr<BYTE[]>* pBuf, size_t* pnOut, size_t* pnCap) {
  const CDecompressor decompressor;
  if (decompressor.Get() == nullptr) return false;
  // A whole stream ends with its last member's size modulo 2^32: no
  // smaller than that member, which is no larger than the whole.
  size_t nLastSize = 0;
  if (nIn >= kFixedHeader + kTrailer) {
    nLastSize = Little32(pIn + nIn - 4);
    if (nLastSize > nMax) return false;
  }
  // Sized for the last member when that is believable, else grown.
  size_t nCap = nLastSize <= nIn * kMaxRatio ? nLastSize : std::max<size_t>(4096, nIn * 4);
  // At least one byte, since doubling a capacity of zero would never grow it.
  nCap = std::max<size_t>(std::min(nCap, nMax), 1);
  std::unique_ptr<BYTE[]> buf(new BYTE[nCap]);
  size_t nOut = 0;
  for (size_t nPos = 0;;) {
    if (!HeaderCheckHolds(pIn + nPos, nIn - nPos)) return false;
    size_t nUsed = 0;
    size_t nGot = 0;
    const libdeflate_result rc = libdeflate_gzip_decompress_ex(
        decompressor.Get(), pIn + nPos, nIn - nPos, buf.get() + nOut, nCap - nOut, &nUsed, &nGot);
    if (rc == LIBDEFLATE_INSUFFICIENT_SPACE) {
      if (nCap >= nMax) return false;  // more than the cap
      // Comparing with half of nMax keeps the doubling from overflowing or passing the cap: with
      // nMax 1000, 400 becomes 800 and then 1000.
      const size_t nNewCap = nCap > nMax / 2 ? nMax : nCap * 2;
      std::unique_ptr<BYTE[]> bigger(new BYTE[nNewCap]);
      // Only finished members are copied; nPos and nOut have not moved, so the current one is
      // inflated afresh.
      std::memcpy(bigger.get(), buf.get(), nOut);
      buf.swap(bigger);
      nCap = nNewCap;
      continue;  // the member again, with room
    }
    // A member that used no input would keep the loop from advancing.
    if (rc != LIBDEFLATE_SUCCESS || nUsed == 0) return false;
    nPos += nUsed;
    nOut += nGot;
    if (nPos >= nIn) break;
  }
  *pBuf = std::move(buf);
  *pnOut = nOut;
  *pnCap = nCap;
  return true;
}

GzipInflate::CLibdeflateExact::~CLibdeflateExact() {
  if (m_pDecompressor != nullptr) {
    libdeflate_free_decompressor(static_cast<libdeflate_decompressor*>(m_pDecompressor));
  }
}

bool GzipInflate::CLibdeflateExact::Inflate(const BYTE* pIn, size_t nIn, BYTE* pOut, size_t nOut) {
  if (m_pDecompressor == nullptr) m_pDecompressor = libdeflate_alloc_decompressor();
  auto* pDecompressor = static_cast<libdeflate_decompressor*>(m_pDecompressor);
  if (pDecompressor == nullptr) return false;
  size_t nDone = 0;
  for (size_t nPos = 0; nPos < nIn;) {
    if (!HeaderCheckHolds(pIn + nPos, nIn - nPos)) return false;
    size_t nUsed = 0;
    size_t nGot = 0;
    // Members share the one output buffer, so each gets only the room its predecessors left.
    const libdeflate_result rc = libdeflate_gzip_decompress_ex(
        pDecompressor, pIn + nPos, nIn - nPos, pOut + nDone, nOut - nDone, &nUsed, &nGot);
    if (rc != LIBDEFLATE_SUCCESS || nUsed == 0) return false;
    nPos += nUsed;
    nDone += nGot;
  }
  // Empty input skips the loop and fails here, as does a total short of nOut.
  return nIn != 0 && nDone == nOut;
}
