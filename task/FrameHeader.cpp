#include "task/FrameHeader.h"

#include <climits>
#include <cstring>

#include "support/FrameFormat.h"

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
    e->Delete();
    return FALSE;
  }
}

namespace {

// Cuts one line at its colons, dropping empty pieces, into its name and
// value (see FrameHeader.h). FALSE for a line of fewer than two pieces.
bool SplitLine(const char* pLine, int nLine, Range* pName, Range* pValue) {
  // Only the first two pieces and whether there are more matter.
  Range pieces[2];
  int nPieces = 0;
  for (int j = 0; j < nLine && nPieces <= 2;) {
    if (pLine[j] == ':') {
      ++j;
      continue;
    }
    int k = j;
    while (k < nLine && pLine[k] != ':') ++k;
    if (nPieces < 2) pieces[nPieces] = Range{pLine + j, k - j};
    ++nPieces;
    j = k;
  }
  if (nPieces < 2) return false;
  *pName = Trimmed(pieces[0].p, pieces[0].n);
  if (nPieces == 2) {
    *pValue = Trimmed(pieces[1].p, pieces[1].n);
  } else {
    const int nFrom = pieces[0].n + 1;
    *pValue = Trimmed(pLine + nFrom, nLine - nFrom);
  }
  return true;
}

BOOL ReadTime(Range value, __time64_t* pTime) {
  __time64_t tm;
  if (!ParseWireTime(value.p, value.n, &tm)) return FALSE;
  *pTime = tm;
  return TRUE;
}

}  // namespace

void FrameHeader::ApplyLine(const char* pLine, int nLine) {
  Range name;
  Range value;
  if (!SplitLine(pLine, nLine, &name, &value)) return;
  if (StartsWithNoCase(name, FrameFormat::kCodeLine)) {
    nCode = ParseDecimal(value.p, value.n);
  } else if (StartsWithNoCase(name, FrameFormat::kExpireLine)) {
    if (ReadTime(value, &tmExpire)) bHasExpire = TRUE;
  } else if (StartsWithNoCase(name, FrameFormat::kETagLine)) {
    if (ReadTime(value, &tmETag)) bHasETag = TRUE;
  } else if (EqualsNoCase(name, FrameFormat::kDescLine)) {
    strDesc = CString(value.p, value.n);
  } else if (StartsWithNoCase(name, FrameFormat::kSeqNoLine)) {
    bHasSeqNo = TRUE;
    nSeqNo = ParseDecimal(value.p, value.n);
  } else if (StartsWithNoCase(name, FrameFormat::kTotalNoLine)) {
    bHasTotalNo = TRUE;
    nTotalNo = ParseDecimal(value.p, value.n);
  }
  // X-CACHEKEY (the task knows its key), X-DESCENCODING (the description
  // passes through in the host's code page), X-COMPLETE and unknown names
  // have no effect.
}

void FrameHeader::Parse(const char* pText, int nLength) {
  int nLineStart = 0;
  for (int i = 0; i + 1 < nLength; ++i) {
    const void* pCr = std::memchr(pText + i, '\r', static_cast<size_t>(nLength - 1 - i));
    if (pCr == nullptr) break;
    i = static_cast<int>(static_cast<const char*>(pCr) - pText);
    if (pText[i + 1] != '\n') continue;
    bHasLineBreak = TRUE;
    ApplyLine(pText + nLineStart, i - nLineStart);
    nLineStart = i + 2;
    ++i;
  }
}

}  // namespace DORevEdo
