/*
 * Inflates into a caller's buffer through one backend, chosen at build time, that is made on the
 * first InflateExactly call and kept for later ones.
 */
#include "outside/GzipInflater.h"

#include <new>

#include "outside/GzipInflate.h"

namespace {

// A gzip member's fixed header and its trailer.
constexpr size_t kShortestMember = 18;

}  // namespace

CGzipInflater::CGzipInflater() = default;
// Defined here because unique_ptr needs the complete backend type to delete it.
CGzipInflater::~CGzipInflater() = default;

size_t CGzipInflater::TrailerSize(const BYTE* pIn, size_t nIn) {
  if (pIn == nullptr || nIn < kShortestMember) return 0;
  // The size is stored lowest byte first: 00 01 00 00 gives 256.
  const BYTE* p = pIn + nIn - 4;
  return p[0] | (static_cast<size_t>(p[1]) << 8) | (static_cast<size_t>(p[2]) << 16) |
         (static_cast<size_t>(p[3]) << 24);
}

bool CGzipInflater::InflateExactly(const BYTE* pIn, size_t nIn, BYTE* pOut, size_t nOut) {
  if (pIn == nullptr || nIn == 0 || pOut == nullptr || nOut == 0) return false;
  if (m_pBackend == nullptr) {
#ifdef ZAZ_HAVE_LIBDEFLATE
    m_pBackend.reset(new (std::nothrow) GzipInflate::CLibdeflateExact);
#else
    m_pBackend.reset(new (std::nothrow) GzipInflate::CZlibExact);
#endif
    if (m_pBackend == nullptr) return false;
  }
  return m_pBackend->Inflate(pIn, nIn, pOut, nOut);
}
