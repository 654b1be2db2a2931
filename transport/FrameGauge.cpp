/*
 * Steps from frame to frame with the scanner until one is unfinished or none is left; the byte
 * searches beside it look at single values without scanning frames.
 */
#include "transport/FrameGauge.h"

#include <cstring>

#include "support/FrameScanner.h"

CFrameGauge::Result CFrameGauge::Measure(const BYTE* pData, UINT nLength) {
  size_t nPos = 0;
  for (;;) {
    const FrameScan frame = CFrameScanner::Scan(pData, nLength, nPos);
    // With no frame left, nStart is nLength: 12 bytes without one give 12.
    if (frame.kind == FrameScan::kNone) return {FALSE, nLength, 0};
    if (!frame.bComplete) {
      return {TRUE, static_cast<UINT>(frame.nStart), static_cast<UINT>(frame.nNeed)};
    }
    // End() must lie past nPos, or the loop would never finish.
    nPos = frame.End();
  }
}

BOOL CFrameGauge::HasMarker(const BYTE* pData, UINT nLength) {
  return HasTextEnd(pData, nLength) || std::memchr(pData, FrameFormat::kStart, nLength) != nullptr;
}

BOOL CFrameGauge::HasTextEnd(const BYTE* pData, UINT nLength) {
  // Vector scans beat one byte loop: payload bytes are mostly neither.
  return std::memchr(pData, FrameFormat::kTextEnd, nLength) != nullptr ||
         std::memchr(pData, FrameFormat::kBinaryType, nLength) != nullptr;
}
