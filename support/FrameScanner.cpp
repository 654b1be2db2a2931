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

void CFrameScanner::ScanFrom(const std::uint8_t* p, std::size_t n, std::size_t nStart,
                             std::size_t nSearchFrom, FrameScan* pScan) {
  FrameScan& scan = *pScan;
  scan = FrameScan();
  scan.nStart = nStart;
  if (nStart + kTypeOffset >= n) {
    scan.kind = FrameScan::kOpen;
    scan.nNeed = nStart + kTypeOffset + 1;
    return;
  }
  if (p[nStart + kTypeOffset] == kBinaryType) {
    scan.kind = FrameScan::kBinary;
    if (nStart + kBinaryPayloadOffset > n) {
      scan.nNeed = nStart + kBinaryPayloadOffset;
      return;
    }
    const std::size_t nPayload =
        p[nStart + kLengthOffset] | (static_cast<std::size_t>(p[nStart + kLengthOffset + 1]) << 8);
    scan.nLength = nPayload + kBinaryOverhead;
    scan.bComplete = scan.nLength <= n - nStart;
    if (!scan.bComplete) {
      scan.nNeed = scan.End();
      scan.nLength = 0;
    }
    return;
  }
  // The type byte itself may be the 0x03 of an empty frame.
  const std::size_t nEnd = FindEnd(p, nSearchFrom, n);
  scan.kind = FrameScan::kText;
  if (nEnd == n) return;
  if (p[nEnd] == kBinaryType) scan.kind = FrameScan::kDamaged;
  scan.bComplete = true;
  scan.nLength = nEnd + 1 - nStart;
}

void CFrameScanner::ScanInto(const std::uint8_t* p, std::size_t n, std::size_t nFrom,
                             FrameScan* pScan) {
  const void* pStart = nFrom < n ? std::memchr(p + nFrom, kStart, n - nFrom) : nullptr;
  if (pStart == nullptr) {
    *pScan = FrameScan();
    pScan->nStart = n;
    return;
  }
  const std::size_t nStart = static_cast<std::size_t>(static_cast<const std::uint8_t*>(pStart) - p);
  ScanFrom(p, n, nStart, nStart + kTypeOffset, pScan);
}

FrameScan CFrameScanner::Scan(const std::uint8_t* p, std::size_t n, std::size_t nFrom) {
  FrameScan scan;
  ScanInto(p, n, nFrom, &scan);
  return scan;
}

FrameScan CFrameScanner::Next(const std::uint8_t* p, std::size_t n, std::size_t nFrom) {
  // One scan, filled in place and returned as it is: a scan copied from
  // another goes through the stack in pieces that the processor cannot
  // forward to the copy's wider loads.
  FrameScan scan;
  if (m_bDropping) {
    scan.kind = FrameScan::kDropped;
    scan.nStart = nFrom;
    const std::size_t nEnd = FindEnd(p, nFrom, n);
    scan.bComplete = nEnd < n;
    scan.nLength = (scan.bComplete ? nEnd + 1 : n) - nFrom;
    m_bDropping = !scan.bComplete;
    return scan;
  }
  const std::size_t nSearched = m_nTextSearched;
  m_nTextSearched = 0;
  const bool bResume = nFrom == 0 && nSearched > kTypeOffset && nSearched <= n &&
                       std::memcmp(p, m_abTextHead, sizeof m_abTextHead) == 0;
  if (bResume) {
    ScanFrom(p, n, 0, nSearched, &scan);
  } else {
    ScanInto(p, n, nFrom, &scan);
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
