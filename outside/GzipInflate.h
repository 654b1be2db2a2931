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

}  // namespace GzipInflate

#endif  // ZAZ_OUTSIDE_GZIPINFLATE_H_
