#include "transport/FrameGauge.h"

#include "support/FrameScanner.h"

CFrameGauge::Result CFrameGauge::Measure(const BYTE* pData, UINT nLength) {
  size_t nPos = 0;
  for (;;) {
    const FrameScan frame = CFrameScanner::Scan(pData, nLength, nPos);
    if (frame.kind == FrameScan::kNone) return {FALSE, nLength, 0};
    if (!frame.bComplete) {
      return {TRUE, static_cast<UINT>(frame.nStart), static_cast<UINT>(frame.nNeed)};
    }
    nPos = frame.End();
  }
}

BOOL CFrameGauge::HasMarker(const BYTE* pData, UINT nLength) {
  for (UINT i = 0; i < nLength; ++i) {
    const BYTE b = pData[i];
    if (b == FrameFormat::kStart || b == FrameFormat::kTextEnd || b == FrameFormat::kBinaryType)
      return TRUE;
  }
  return FALSE;
}
