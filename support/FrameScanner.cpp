/*
 * A frame is located in two steps: Scan searches for the start byte, then ScanFrom uses the type
 * byte to choose between reading a binary length and searching for a text end. Next adds state on
 * top: m_bDropping makes it pass over the rest of an abandoned frame, and m_nTextSearched with
 * m_abTextHead lets it resume an unfinished text search. Drop and Reset both discard that resume
 * point. Positions are indexes into the bytes of the current call, so a result is meaningful only
 * with that same offer.
 */
#include "support/FrameScanner.h"

#include <cstring>

using FrameFormat::CheckByte;
using FrameFormat::kBinaryOverhead;
using FrameFormat::kBinaryPayloadOffset;
using FrameFormat::kBinaryType;
using FrameFormat::kCheckOffset;
using FrameFormat::kLengthOffset;
using FrameFormat::kStart;
using FrameFormat::kTextEnd;
using FrameFormat::kTextPayloadOffset;
using FrameFormat::kTypeOffset;

std::size_t FrameScan::PayloadOffset() const {
  return nStart + (kind == kBinary ? kBinaryPayloadOffset : kTextPayloadOffset);
}

std::size_t FrameScan::PayloadLength() const {
  // A binary frame of 16 bytes has 16 - 6 = 10 payload bytes; a text frame of 6 bytes has 6 - 3 -
  // 1 = 2.
  if (kind == kBinary) return nLength - kBinaryOverhead;
  // 02, check, type, 03; a frame whose type byte is the 0x03 has none.
  return nLength > kTextPayloadOffset ? nLength - kTextPayloadOffset - 1 : 0;
}

bool FrameScan::CheckMatches(const std::uint8_t* p) const {
  // The check covers the type byte up to the last payload byte: all but
  // 02, the check byte and the last byte.
  const std::size_t nCovered = nLength - kTypeOffset - 1;
  return CheckByte(p + nStart + kTypeOffset, nCovered) == p[nStart + kCheckOffset];
}

std::size_t CFrameScanner::FindEnd(const std::uint8_t* p, std::size_t nFrom, std::size_t n) {
  if (nFrom >= n) return n;
  // Two memchr passes beat one byte loop: a text payload holds neither.
  const std::size_t nSpan = n - nFrom;
  const void* pEnd = std::memchr(p + nFrom, kTextEnd, nSpan);
  const std::size_t nBefore =
      pEnd != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(pEnd) - p) - nFrom
                      : nSpan;
  // Only the bytes before the 0x03 are searched, since a 0x04 behind it may be the type byte of
  // the next frame.
  const void* pMark = std::memchr(p + nFrom, kBinaryType, nBefore);
  if (pMark != nullptr) pEnd = pMark;
  return pEnd != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(pEnd) - p) : n;
}

FrameScan CFrameScanner::ScanFrom(const std::uint8_t* p, std::size_t n, std::size_t nStart,
                                  std::size_t nSearchFrom) {
  FrameScan scan;
  scan.nStart = nStart;
  if (nStart + kTypeOffset >= n) {
    scan.kind = FrameScan::kOpen;
    scan.nNeed = nStart + kTypeOffset + 1;
    return scan;
  }
  // Decided before any end search, because a binary payload may contain 0x03 and 0x04 as ordinary
  // data.
  if (p[nStart + kTypeOffset] == kBinaryType) {
    scan.kind = FrameScan::kBinary;
    if (nStart + kBinaryPayloadOffset > n) {
      // Five bytes are needed before the length can be read. With 4 bytes from start 0 nNeed is 5;
      // once a length of 10 is in, it becomes 16.
      scan.nNeed = nStart + kBinaryPayloadOffset;
      return scan;
    }
    const std::size_t nPayload =
        p[nStart + kLengthOffset] | (static_cast<std::size_t>(p[nStart + kLengthOffset + 1]) << 8);
    scan.nLength = nPayload + kBinaryOverhead;
    scan.bComplete = scan.nLength <= n - nStart;
    if (!scan.bComplete) {
      // End() depends on nLength, so it has to be taken before the length is cleared.
      scan.nNeed = scan.End();
      scan.nLength = 0;
    }
    return scan;
  }
  // The type byte itself may be the 0x03 of an empty frame.
  const std::size_t nEnd = FindEnd(p, nSearchFrom, n);
  scan.kind = FrameScan::kText;
  // No end yet: the result stays kText with bComplete false and nNeed 0, the combination Next
  // recognises as a search to resume.
  if (nEnd == n) return scan;
  if (p[nEnd] == kBinaryType) scan.kind = FrameScan::kDamaged;
  scan.bComplete = true;
  scan.nLength = nEnd + 1 - nStart;
  return scan;
}

FrameScan CFrameScanner::Scan(const std::uint8_t* p, std::size_t n, std::size_t nFrom) {
  const void* pStart = nFrom < n ? std::memchr(p + nFrom, kStart, n - nFrom) : nullptr;
  if (pStart == nullptr) {
    FrameScan none;
    none.nStart = n;
    return none;
  }
  const std::size_t nStart = static_cast<std::size_t>(static_cast<const std::uint8_t*>(pStart) - p);
  // The end search skips the check byte, which can take any value, including 0x03 or 0x04.
  return ScanFrom(p, n, nStart, nStart + kTypeOffset);
}

FrameScan CFrameScanner::Next(const std::uint8_t* p, std::size_t n, std::size_t nFrom) {
  if (m_bDropping) {
    FrameScan dropped;
    dropped.kind = FrameScan::kDropped;
    dropped.nStart = nFrom;
    const std::size_t nEnd = FindEnd(p, nFrom, n);
    dropped.bComplete = nEnd < n;
    dropped.nLength = (dropped.bComplete ? nEnd + 1 : n) - nFrom;
    // Dropping carries over to further calls until one of them contains the end byte.
    m_bDropping = !dropped.bComplete;
    return dropped;
  }
  const std::size_t nSearched = m_nTextSearched;
  m_nTextSearched = 0;
  FrameScan scan;
  // Having searched more than 2 bytes, all within n, guarantees three head bytes on both sides of
  // the compare. If 500 bytes were searched and 700 are now offered with the same head, the search
  // resumes at index 500.
  if (nFrom == 0 && nSearched > kTypeOffset && nSearched <= n &&
      std::memcmp(p, m_abTextHead, sizeof m_abTextHead) == 0) {
    scan = ScanFrom(p, n, 0, nSearched);
  } else {
    scan = Scan(p, n, nFrom);
  }
  if (scan.kind == FrameScan::kText && !scan.bComplete) {
    // The caller keeps the frame in front: it starts the next offer.
    m_nTextSearched = n - scan.nStart;
    std::memcpy(m_abTextHead, p + scan.nStart, sizeof m_abTextHead);
  }
  return scan;
}

void CFrameScanner::Drop() {
  m_bDropping = true;
  m_nTextSearched = 0;
}

void CFrameScanner::Reset() {
  m_bDropping = false;
  m_nTextSearched = 0;
}
