#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "outside/GzipInflate.h"

namespace {

// One z_stream for the call, ended on every exit.
class CInflater {
 public:
  CInflater() { std::memset(&m_zs, 0, sizeof(m_zs)); }
  ~CInflater() {
    if (m_bReady) inflateEnd(&m_zs);
  }
  CInflater(const CInflater&) = delete;
  CInflater& operator=(const CInflater&) = delete;

  bool Init() {
    m_bReady = inflateInit2(&m_zs, 16 + MAX_WBITS) == Z_OK;  // gzip wrapper only
    return m_bReady;
  }
  z_stream& Stream() { return m_zs; }

 private:
  z_stream m_zs;
  bool m_bReady = false;
};

}  // namespace

// A buffer that doubles as it fills.
bool GzipInflate::WithZlib(const BYTE* pIn, size_t nIn, size_t nMax, std::unique_ptr<BYTE[]>* pBuf,
                           size_t* pnOut, size_t* pnCap) {
  CInflater inflater;
  if (!inflater.Init()) return false;
  z_stream& zs = inflater.Stream();
  zs.next_in = const_cast<Bytef*>(pIn);
  zs.avail_in = static_cast<uInt>(nIn);

  // Room for one byte beyond the cap tells an over-size output apart.
  const size_t nLimit = nMax + 1;
  size_t nCap = std::min(nLimit, std::max<size_t>(4096, nIn * 4));
  std::unique_ptr<BYTE[]> buf(new BYTE[nCap]);
  size_t nOut = 0;
  for (;;) {
    if (nOut == nCap) {
      if (nCap == nLimit) return false;  // more than the cap
      const size_t nNewCap = nCap > nLimit / 2 ? nLimit : nCap * 2;
      std::unique_ptr<BYTE[]> bigger(new BYTE[nNewCap]);
      std::memcpy(bigger.get(), buf.get(), nOut);
      buf.swap(bigger);
      nCap = nNewCap;
    }
    const size_t nRoom = std::min<size_t>(nCap - nOut, UINT_MAX);
    zs.next_out = buf.get() + nOut;
    zs.avail_out = static_cast<uInt>(nRoom);
    const int rc = inflate(&zs, Z_NO_FLUSH);
    nOut += nRoom - zs.avail_out;
    if (rc == Z_STREAM_END) {
      if (zs.avail_in == 0) break;
      // Another member must follow; anything else is damage.
      if (inflateReset(&zs) != Z_OK) return false;
      continue;
    }
    if (rc == Z_BUF_ERROR) {
      // No progress possible: either the output is full (grow and retry)
      // or the input ended inside the stream (truncated).
      if (zs.avail_out != 0) return false;
      continue;
    }
    if (rc != Z_OK) return false;  // Z_DATA_ERROR, Z_NEED_DICT, Z_MEM_ERROR, ...
    if (zs.avail_in == 0 && zs.avail_out != 0) return false;  // input ended early
  }
  if (nOut > nMax) return false;
  *pBuf = std::move(buf);
  *pnOut = nOut;
  *pnCap = nCap;
  return true;
}

GzipInflate::CZlibExact::~CZlibExact() {
  if (m_pStream == nullptr) return;
  auto* pStream = static_cast<z_stream*>(m_pStream);
  inflateEnd(pStream);
  delete pStream;
}

bool GzipInflate::CZlibExact::Inflate(const BYTE* pIn, size_t nIn, BYTE* pOut, size_t nOut) {
  if (nIn > UINT_MAX || nOut > UINT_MAX) return false;
  if (m_pStream == nullptr) {
    auto* pStream = new (std::nothrow) z_stream{};
    if (pStream == nullptr) return false;
    if (inflateInit2(pStream, 16 + MAX_WBITS) != Z_OK) {
      delete pStream;
      return false;
    }
    m_pStream = pStream;
  }
  z_stream& zs = *static_cast<z_stream*>(m_pStream);
  if (inflateReset(&zs) != Z_OK) return false;
  zs.next_in = const_cast<Bytef*>(pIn);
  zs.avail_in = static_cast<uInt>(nIn);
  zs.next_out = pOut;
  zs.avail_out = static_cast<uInt>(nOut);
  for (;;) {
    const uInt nInBefore = zs.avail_in;
    const uInt nOutBefore = zs.avail_out;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      if (zs.avail_in == 0) return zs.avail_out == 0;
      // Another member must follow; anything else is damage.
      if (inflateReset(&zs) != Z_OK) return false;
      continue;
    }
    // Z_BUF_ERROR: more output than nOut, or the input ended inside the
    // stream; every other code is damage.
    if (rc != Z_OK) return false;
    if (zs.avail_in == 0 && zs.avail_out != 0) return false;  // input ended early
    if (zs.avail_in == nInBefore && zs.avail_out == nOutBefore) return false;
  }
}
