/*
 * Turns the header text of a frame into the typed fields of FrameHeader. Parse finds the CR LF
 * line ends, cuts each line into ranges that point into the caller's buffer, and passes the values
 * to ParseDecimal or ParseWireTime. Every step is bounded by a length, so the text needs no
 * terminator. Fields without a matching line keep the value they had before the call.
 */
#include "task/FrameHeader.h"

#include <climits>
#include <cstring>

namespace DORevEdo {

namespace {

// The white space that CString::Trim removes.
bool IsBlank(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

struct Range {
  const char* p = nullptr;
  int n = 0;
};

Range Trimmed(const char* p, int n) {
  while (n > 0 && IsBlank(*p)) {
    ++p;
    --n;
  }
  while (n > 0 && IsBlank(p[n - 1])) --n;
  return Range{p, n};
}

// Only the text is folded to upper case, so the prefix must be given in upper case. Longer names
// that begin with it match too.
bool StartsWithNoCase(Range r, const char* pszPrefix) {
  const int nPrefix = static_cast<int>(std::strlen(pszPrefix));
  if (r.n < nPrefix) return false;
  for (int i = 0; i < nPrefix; ++i) {
    char ch = r.p[i];
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (ch != pszPrefix[i]) return false;
  }
  return true;
}

bool EqualsNoCase(Range r, const char* pszName) {
  return r.n == static_cast<int>(std::strlen(pszName)) && StartsWithNoCase(r, pszName);
}

}  // namespace

long ParseDecimal(const char* p, int nLength) {
  int i = 0;
  while (i < nLength && IsBlank(p[i])) ++i;
  bool bNegative = false;
  if (i < nLength && (p[i] == '+' || p[i] == '-')) {
    bNegative = p[i] == '-';
    ++i;
  }
  long long nValue = 0;
  for (; i < nLength && p[i] >= '0' && p[i] <= '9'; ++i) {
    // Growth stops once the value has passed INT_MAX, so long digit runs cannot overflow. For
    // 99999999999 it halts at 9999999999 and is then clamped to 2147483647.
    if (nValue <= INT_MAX) nValue = nValue * 10 + (p[i] - '0');
  }
  if (bNegative) nValue = -nValue;
  if (nValue > INT_MAX) return INT_MAX;
  if (nValue < INT_MIN) return INT_MIN;
  return static_cast<long>(nValue);
}

BOOL ParseWireTime(const char* p, int nLength, __time64_t* pTime) {
  if (nLength < 15) return FALSE;
  const int nYear = static_cast<int>(ParseDecimal(p, 4));
  // In 20240131-235959 the date fields start at 0, 4 and 6, the time fields at 9, 11 and 13.
  const int nMonth = static_cast<int>(ParseDecimal(p + 4, 2));
  const int nDay = static_cast<int>(ParseDecimal(p + 6, 2));
  const int nHour = static_cast<int>(ParseDecimal(p + 9, 2));
  const int nMinute = static_cast<int>(ParseDecimal(p + 11, 2));
  const int nSecond = static_cast<int>(ParseDecimal(p + 13, 2));
  // The same construction as the server time's, with its range checks.
  try {
    CTime tm(nYear, nMonth, nDay, nHour, nMinute, nSecond, -1);
    *pTime = tm.GetTime();
    return TRUE;
  } catch (CException* e) {
    // MFC exceptions caught by pointer are released through Delete.
    e->Delete();
    return FALSE;
  }
}

void FrameHeader::Parse(const char* pText, int nLength) {
  int nLineStart = 0;
  // The last byte is never searched, since a CR there has no following byte to test.
  for (int i = 0; i + 1 < nLength; ++i) {
    const void* pCr = std::memchr(pText + i, '\r', static_cast<size_t>(nLength - 1 - i));
    if (pCr == nullptr) break;
    i = static_cast<int>(static_cast<const char*>(pCr) - pText);
    // A CR without LF stays part of its line.
    if (pText[i + 1] != '\n') continue;
    bHasLineBreak = TRUE;
    const char* pLine = pText + nLineStart;
    const int nLine = i - nLineStart;
    nLineStart = i + 2;
    // Skips the LF; the loop's own step then lands on the next line's start.
    ++i;

    // Cut at the colons, dropping empty pieces; only the first two pieces
    // and whether there are more matter.
    Range pieces[2];
    int nPieces = 0;
    for (int j = 0; j < nLine;) {
      if (pLine[j] == ':') {
        ++j;
        continue;
      }
      int k = j;
      while (k < nLine && pLine[k] != ':') ++k;
      if (nPieces < 2) pieces[nPieces] = Range{pLine + j, k - j};
      ++nPieces;
      if (nPieces > 2) break;
      j = k;
    }
    if (nPieces < 2) continue;

    const Range name = Trimmed(pieces[0].p, pieces[0].n);
    Range value;
    if (nPieces == 2) {
      value = Trimmed(pieces[1].p, pieces[1].n);
    } else {
      // Keeps colons inside a value: for X-DESC:Time: 12:30 the first piece has 6 characters, so
      // the value starts at 7 and reads Time: 12:30.
      const int nFrom = pieces[0].n + 1;
      value = Trimmed(pLine + nFrom, nLine - nFrom);
    }

    if (StartsWithNoCase(name, "X-CODE")) {
      nCode = ParseDecimal(value.p, value.n);
    } else if (StartsWithNoCase(name, "X-EXPIRE")) {
      __time64_t tm;
      // An unreadable time leaves the flag and any earlier value as they were.
      if (ParseWireTime(value.p, value.n, &tm)) {
        bHasExpire = TRUE;
        tmExpire = tm;
      }
    } else if (StartsWithNoCase(name, "X-ETAG")) {
      __time64_t tm;
      if (ParseWireTime(value.p, value.n, &tm)) {
        bHasETag = TRUE;
        tmETag = tm;
      }
    } else if (EqualsNoCase(name, "X-DESC")) {
      // This name is compared whole, because X-DESCENCODING begins the same way and would
      // otherwise overwrite the description.
      strDesc = CString(value.p, value.n);
    } else if (StartsWithNoCase(name, "X-SEQNO")) {
      bHasSeqNo = TRUE;
      nSeqNo = ParseDecimal(value.p, value.n);
    } else if (StartsWithNoCase(name, "X-TOTALNO")) {
      bHasTotalNo = TRUE;
      nTotalNo = ParseDecimal(value.p, value.n);
    }
    // X-CACHEKEY (the task knows its key), X-DESCENCODING (the description
    // passes through in the host's code page), X-COMPLETE and unknown names
    // have no effect.
  }
}

}  // namespace DORevEdo
