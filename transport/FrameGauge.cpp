#include "transport/FrameGauge.h"

#include <cstring>

namespace {

const BYTE kStart = 0x02;
const BYTE kTextEnd = 0x03;
const BYTE kBinary = 0x04;

// The first 0x03 or 0x04 in [nFrom, nLength), or nLength.
UINT FindTerminator(const BYTE* pData, UINT nFrom, UINT nLength) {
  for (UINT i = nFrom; i < nLength; ++i)
    if (pData[i] == kTextEnd || pData[i] == kBinary) return i;
  return nLength;
}

}  // namespace

CFrameGauge::Result CFrameGauge::Measure(const BYTE* pData, UINT nLength) {
  UINT nPos = 0;
  while (nPos < nLength) {
    const void* pHit = std::memchr(pData + nPos, kStart, nLength - nPos);
    if (pHit == nullptr) break;
    const UINT nStart = static_cast<UINT>(static_cast<const BYTE*>(pHit) - pData);
    if (nStart + 2 >= nLength) return {TRUE, nStart, nStart + 3};
    // A type byte of 0x04 makes a binary frame; otherwise the text runs to
    // its terminator, and a stray 0x04 there starts the binary layout.
    const UINT nMark = FindTerminator(pData, nStart + 2, nLength);
    if (nMark == nLength) return {TRUE, nStart, 0};
    if (pData[nMark] == kTextEnd) {
      nPos = nMark + 1;
      continue;
    }
    if (nMark + 3 > nLength) return {TRUE, nStart, nMark + 3};
    const UINT nPayload = pData[nMark + 1] | (static_cast<UINT>(pData[nMark + 2]) << 8);
    const UINT nEnd = nMark + nPayload + 4;
    if (nEnd > nLength) return {TRUE, nStart, nEnd};
    nPos = nEnd;
  }
  return {FALSE, nLength, 0};
}

BOOL CFrameGauge::HasMarker(const BYTE* pData, UINT nLength) {
  for (UINT i = 0; i < nLength; ++i)
    if (pData[i] == kStart || pData[i] == kTextEnd || pData[i] == kBinary) return TRUE;
  return FALSE;
}
