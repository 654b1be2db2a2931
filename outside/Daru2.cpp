#include "outside/Daru2.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace {

const size_t kDefaultMaxOutput = 64u << 20;
std::atomic<size_t> g_nMaxOutput{kDefaultMaxOutput};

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

// Inflates into a buffer that doubles as it fills; false on any failure.
bool Inflate(const BYTE* pIn, size_t nIn, size_t nMax, std::unique_ptr<BYTE[]>* pBuf, size_t* pnOut,
             size_t* pnCap) {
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

}  // namespace

int Daru2A(int nInLen, const BYTE* pIn, BYTE** ppOut, int* pnOutLen) {
  return Daru2AWithin(nInLen, pIn, ppOut, pnOutLen, Daru2GetMaxOutput());
}

int Daru2AWithin(int nInLen, const BYTE* pIn, BYTE** ppOut, int* pnOutLen, size_t nMaxOut) {
  if (ppOut == nullptr || pnOutLen == nullptr) return 0;
  *ppOut = nullptr;
  *pnOutLen = 0;
  if (nInLen <= 0 || pIn == nullptr) return 0;
  try {
    std::unique_ptr<BYTE[]> buf;
    size_t nOut = 0, nCap = 0;
    const size_t nMax = std::min(nMaxOut, Daru2GetMaxOutput());
    if (!Inflate(pIn, static_cast<size_t>(nInLen), nMax, &buf, &nOut, &nCap)) return 0;
    if (nCap - nOut > nCap / 8) {
      // Much slack left by the doubling: hand out a block of the exact size.
      std::unique_ptr<BYTE[]> exact(new BYTE[nOut == 0 ? 1 : nOut]);
      if (nOut != 0) std::memcpy(exact.get(), buf.get(), nOut);
      buf.swap(exact);
    }
    *ppOut = buf.release();
    *pnOutLen = static_cast<int>(nOut);
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

void Daru2SetMaxOutput(size_t nMaxBytes) {
  g_nMaxOutput = std::min<size_t>(nMaxBytes, static_cast<size_t>(INT_MAX));
}

size_t Daru2GetMaxOutput() { return g_nMaxOutput.load(); }
