// CFrameGauge: from the bytes that wait for the frame decoder, where the
// first frame that is not yet whole starts and how many bytes it needs, so
// that a frame arriving in many pieces is offered to the decoder once it can
// complete rather than again with every piece.
//
// The frames are those of support/FrameFormat.h, found by CFrameScanner, the
// decoder's own scanner.
#ifndef ZAZ_TRANSPORT_FRAMEGAUGE_H_
#define ZAZ_TRANSPORT_FRAMEGAUGE_H_

#include <windows.h>

class CFrameGauge {
 public:
  struct Result {
    // An unfinished frame starts at nStart.
    BOOL bPending;
    UINT nStart;
    // The byte count at which it is whole, when it tells (0: only a
    // terminator byte still to come can finish it).
    UINT nNeed;
  };

  // Walks over the whole frames at the front of pData to the first
  // unfinished one. Without one, bPending is FALSE and nNeed 0: only a new
  // frame start can change anything. A damaged frame counts as whole: the
  // decoder can decide on it now.
  static Result Measure(const BYTE* pData, UINT nLength);

  // TRUE when the bytes hold one that starts or ends a frame (0x02, 0x03 or
  // 0x04).
  static BOOL HasMarker(const BYTE* pData, UINT nLength);
  // TRUE when the bytes hold one that ends an open text frame (0x03, or the
  // 0x04 that damages it).
  static BOOL HasTextEnd(const BYTE* pData, UINT nLength);
};

#endif  // ZAZ_TRANSPORT_FRAMEGAUGE_H_
