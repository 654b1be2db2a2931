// CGzipInflater: inflates a gzip stream straight into a buffer of the
// caller's, with the inflater that Daru2A uses, keeping its state from one
// stream to the next.
//
//   const size_t n = CGzipInflater::TrailerSize(pIn, nIn);
//   if (n != 0 && inflater.InflateExactly(pIn, nIn, pOut, n)) use(pOut, n);
//   else fall back on Daru2A, which also takes streams of other sizes.
//
// One thread at a time.
#ifndef ZAZ_OUTSIDE_GZIPINFLATER_H_
#define ZAZ_OUTSIDE_GZIPINFLATER_H_

#include <windows.h>

#include <cstddef>
#include <memory>

namespace GzipInflate {
class CZlibExact;
class CLibdeflateExact;
}  // namespace GzipInflate

class CGzipInflater {
 public:
  CGzipInflater();
  ~CGzipInflater();
  CGzipInflater(const CGzipInflater&) = delete;
  CGzipInflater& operator=(const CGzipInflater&) = delete;

  // The size that the stream's last member gives in its trailer (modulo
  // 2^32): the whole output of a stream of one member. 0 for fewer bytes
  // than a member has.
  static size_t TrailerSize(const BYTE* pIn, size_t nIn);
  // TRUE when every member of pIn[0, nIn) inflates to exactly nOut bytes
  // in all, written to pOut; FALSE for a stream that Daru2A refuses and for
  // one of another size (pOut then holds nothing of use).
  bool InflateExactly(const BYTE* pIn, size_t nIn, BYTE* pOut, size_t nOut);

 private:
#ifdef ZAZ_HAVE_LIBDEFLATE
  std::unique_ptr<GzipInflate::CLibdeflateExact> m_pBackend;
#else
  std::unique_ptr<GzipInflate::CZlibExact> m_pBackend;
#endif
};

#endif  // ZAZ_OUTSIDE_GZIPINFLATER_H_
