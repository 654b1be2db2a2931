/*
 * Inflates through the library picked at build time and hands the caller a plain new[] buffer.
 * Daru2A passes the shared limit to Daru2AWithin, which clears the outputs, inflates, trims slack
 * and only then gives up ownership. The limit is atomic, so one thread may change it while others
 * inflate.
 */
#include "outside/Daru2.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "outside/GzipInflate.h"

namespace {

const size_t kDefaultMaxOutput = 64u << 20;
std::atomic<size_t> g_nMaxOutput{kDefaultMaxOutput};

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
    // The shared limit never exceeds INT_MAX, so the cast of nOut to int below cannot overflow.
    const size_t nMax = std::min(nMaxOut, Daru2GetMaxOutput());
#ifdef ZAZ_HAVE_LIBDEFLATE
    const bool bInflated =
        GzipInflate::WithLibdeflate(pIn, static_cast<size_t>(nInLen), nMax, &buf, &nOut, &nCap);
#else
    const bool bInflated =
        GzipInflate::WithZlib(pIn, static_cast<size_t>(nInLen), nMax, &buf, &nOut, &nCap);
#endif
    if (!bInflated) return 0;
    // With nCap 4096, 3584 bytes go out uncopied (512 spare), 3583 are copied.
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
    // Nothing was released yet, so the outputs are still null and 0.
    return 0;
  }
}

void Daru2SetMaxOutput(size_t nMaxBytes) {
  g_nMaxOutput = std::min<size_t>(nMaxBytes, static_cast<size_t>(INT_MAX));
}

size_t Daru2GetMaxOutput() { return g_nMaxOutput.load(); }
