// CFrameScanner: where the frames of support/FrameFormat.h lie in a run of
// bytes, and whether each is whole yet. It reads no payload; what a frame
// means is its caller's business.
//
// Scan(p, n, nFrom) looks for the first frame that starts at or after nFrom
// in p[0, n) and tells:
//   kind       kNone: no 0x02 at all, the rest is noise; kOpen: a 0x02 too
//              near the end to tell the kind; kText or kBinary; kDamaged: a
//              text frame with a 0x04 before its 0x03, which no decoder takes;
//              kDropped: the rest of a frame given up with Drop (Next only)
//   nStart     where the frame starts (n for kNone)
//   nLength    bComplete: the frame's bytes (kDamaged: up to and including
//              the 0x04); kDropped: the bytes passed over, complete or not
//   bComplete  every byte of the frame is in
//   nNeed      not complete: the length of p at which it will be (0 when
//              only a 0x03 still to come can tell)
//
// Scan is stateless. Next serves a caller that offers one stream again and
// again with what it did not consume kept in front: an open text frame it
// has already searched is not searched a second time when the next offer
// starts with it, so a long text frame that arrives in small pieces costs
// one pass.
#ifndef ZAZ_SUPPORT_FRAMESCANNER_H_
#define ZAZ_SUPPORT_FRAMESCANNER_H_

#include <cstddef>
#include <cstdint>

#include "support/FrameFormat.h"

struct FrameScan {
  enum Kind { kNone, kOpen, kText, kBinary, kDamaged, kDropped };
  Kind kind = kNone;
  std::size_t nStart = 0;
  std::size_t nLength = 0;
  bool bComplete = false;
  std::size_t nNeed = 0;

  std::size_t End() const { return nStart + nLength; }
  // A complete text or binary frame: its payload within the scanned bytes.
  std::size_t PayloadOffset() const;
  std::size_t PayloadLength() const;
  // A complete text or binary frame: TRUE when its check byte matches.
  bool CheckMatches(const std::uint8_t* p) const;
};

class CFrameScanner {
 public:
  static FrameScan Scan(const std::uint8_t* p, std::size_t n, std::size_t nFrom = 0);

  // Scan, resuming the search of the open text frame of the last call when
  // this offer starts with it; after Drop, first the rest of the dropped
  // frame up to and including its first 0x03 or 0x04.
  FrameScan Next(const std::uint8_t* p, std::size_t n, std::size_t nFrom);
  // The open frame of the last Next is given up; the caller consumes what
  // it was offered.
  void Drop();
  // A new stream.
  void Reset();

 private:
  // The first 0x03 or 0x04 in p[nFrom, n), or n.
  static std::size_t FindEnd(const std::uint8_t* p, std::size_t nFrom, std::size_t n);
  static void ScanFrom(const std::uint8_t* p, std::size_t n, std::size_t nStart,
                       std::size_t nSearchFrom, FrameScan* pScan);
  static void ScanInto(const std::uint8_t* p, std::size_t n, std::size_t nFrom, FrameScan* pScan);

  bool m_bDropping = false;
  // The open text frame of the last Next: bytes searched, and its head.
  std::size_t m_nTextSearched = 0;
  std::uint8_t m_abTextHead[3] = {};
};

#endif  // ZAZ_SUPPORT_FRAMESCANNER_H_
