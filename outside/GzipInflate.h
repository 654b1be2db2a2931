// The inflaters behind Daru2A. Each inflates every member of the gzip stream
// pIn[0, nIn) into a buffer of its own making and gives it in *pBuf with the
// byte count in *pnOut and the buffer's size in *pnCap; false, leaving them
// alone, for damaged, truncated or non-gzip input, bytes after the last
// member that are not another member, and an output larger than nMax.
// Both refuse the same streams and give the same bytes.
#ifndef ZAZ_OUTSIDE_GZIPINFLATE_H_
#define ZAZ_OUTSIDE_GZIPINFLATE_H_

#include <windows.h>

#include <cstddef>
#include <memory>

namespace GzipInflate {

bool WithZlib(const BYTE* pIn, size_t nIn, size_t nMax, std::unique_ptr<BYTE[]>* pBuf,
              size_t* pnOut, size_t* pnCap);

#ifdef ZAZ_HAVE_LIBDEFLATE
// About twice as fast; every call inflates each member in one pass when the
// last member's trailer tells the size.
bool WithLibdeflate(const BYTE* pIn, size_t nIn, size_t nMax, std::unique_ptr<BYTE[]>* pBuf,
                    size_t* pnOut, size_t* pnCap);
#endif

// Inflaters into the caller's buffer, for a stream whose output size is
// known: every member of pIn[0, nIn) must come out as exactly nOut bytes
// at pOut, else false (the bytes at pOut are then of no use). They refuse
// what the inflaters above refuse. Each keeps its state from one stream
// to the next; one thread at a time.
class CZlibExact {
 public:
  CZlibExact() = default;
  ~CZlibExact();
  CZlibExact(const CZlibExact&) = delete;
  CZlibExact& operator=(const CZlibExact&) = delete;
  bool Inflate(const BYTE* pIn, size_t nIn, BYTE* pOut, size_t nOut);

 private:
  void* m_pStream = nullptr;  // a z_stream set up for gzip, made on first use
};

#ifdef ZAZ_HAVE_LIBDEFLATE
class CLibdeflateExact {
 public:
  CLibdeflateExact() = default;
  ~CLibdeflateExact();
  CLibdeflateExact(const CLibdeflateExact&) = delete;
  CLibdeflateExact& operator=(const CLibdeflateExact&) = delete;
  bool Inflate(const BYTE* pIn, size_t nIn, BYTE* pOut, size_t nOut);

 private:
  void* m_pDecompressor = nullptr;  // made on first use
};
#endif

}  // namespace GzipInflate

#endif  // ZAZ_OUTSIDE_GZIPINFLATE_H_
