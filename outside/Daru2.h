// Daru2A: inflates a gzip stream (RFC 1952), one member or several in a row.
//
//   BYTE* pOut = nullptr; int nOut = 0;
//   if (Daru2A(nIn, pIn, &pOut, &nOut)) use(pOut, nOut);
//   delete[] pOut;
//
// Returns nonzero on success: *ppOut then holds a buffer from new[] (never
// null, owned by the caller, freed with delete[]) with *pnOutLen inflated
// bytes. Returns 0 for damaged, truncated or non-gzip input, for bytes after
// the last member that are not another member, and for an output larger
// than Daru2GetMaxOutput(); *ppOut then stays null and *pnOutLen 0.
// Safe from any thread.
#ifndef ZAZ_OUTSIDE_DARU2_H_
#define ZAZ_OUTSIDE_DARU2_H_

#include <windows.h>

#include <cstddef>

int Daru2A(int nInLen, const BYTE* pIn, BYTE** ppOut, int* pnOutLen);

// Daru2A with a lower bound on the output for this call: nMaxOut when that
// is below Daru2GetMaxOutput(). Used where the caller has less room left.
int Daru2AWithin(int nInLen, const BYTE* pIn, BYTE** ppOut, int* pnOutLen, size_t nMaxOut);

// The largest inflated size that Daru2A hands out, so that hostile input
// cannot exhaust memory: 64 MiB unless set; never above INT_MAX.
void Daru2SetMaxOutput(size_t nMaxBytes);
size_t Daru2GetMaxOutput();

#endif  // ZAZ_OUTSIDE_DARU2_H_
