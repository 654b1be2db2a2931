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

char Upper(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }

// Against a name constant: its length is known where this is expanded.
template <size_t N>
bool StartsWithNoCase(Range r, const char (&szPrefix)[N]) {
  constexpr int nPrefix = static_cast<int>(N) - 1;
  if (r.n < nPrefix) return false;
  for (int i = 0; i < nPrefix; ++i) {
    if (Upper(r.p[i]) != szPrefix[i]) return false;
  }
  return true;
}

template <size_t N>
bool EqualsNoCase(Range r, const char (&szName)[N]) {
  return r.n == static_cast<int>(N) - 1 && StartsWithNoCase(r, szName);
}

enum class LineKind { kOther, kCode, kExpire, kETag, kDesc, kSeqNo, kTotalNo };

// The kind of a header line by its name. No known name is a prefix of
// another, so the third character decides which one to compare.
LineKind KindOf(Range name) {
  if (name.n < 3 || Upper(name.p[0]) != 'X' || name.p[1] != '-') return LineKind::kOther;
  switch (Upper(name.p[2])) {
    case 'C':
      return StartsWithNoCase(name, FrameFormat::kCodeLine) ? LineKind::kCode : LineKind::kOther;
    case 'E':
      if (StartsWithNoCase(name, FrameFormat::kExpireLine)) return LineKind::kExpire;
      return StartsWithNoCase(name, FrameFormat::kETagLine) ? LineKind::kETag : LineKind::kOther;
    case 'D':
      return EqualsNoCase(name, FrameFormat::kDescLine) ? LineKind::kDesc : LineKind::kOther;
    case 'S':
      return StartsWithNoCase(name, FrameFormat::kSeqNoLine) ? LineKind::kSeqNo : LineKind::kOther;
    case 'T':
      return StartsWithNoCase(name, FrameFormat::kTotalNoLine) ? LineKind::kTotalNo
                                                               : LineKind::kOther;
    default:
      return LineKind::kOther;
  }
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

namespace {

// The first ':' in p[nFrom, n), or n. Lines are short: a loop beats a call.
int ColonAt(const char* p, int nFrom, int n) {
  while (nFrom < n && p[nFrom] != ':') ++nFrom;
  return nFrom;
}

int SkipColons(const char* p, int nFrom, int n) {
  while (nFrom < n && p[nFrom] == ':') ++nFrom;
  return nFrom;
}

// Cuts one line at its colons, dropping empty pieces, into its name and
// value (see FrameHeader.h). FALSE for a line of fewer than two pieces.
bool SplitLine(const char* pLine, int nLine, Range* pName, Range* pValue) {
  // Only the first two pieces and whether there are more matter.
  const int nFirst = SkipColons(pLine, 0, nLine);
  const int nFirstEnd = ColonAt(pLine, nFirst, nLine);
  const int nSecond = SkipColons(pLine, nFirstEnd, nLine);
  if (nSecond == nLine) return false;
  const int nSecondEnd = ColonAt(pLine, nSecond, nLine);
  const int nFirstLength = nFirstEnd - nFirst;
  *pName = Trimmed(pLine + nFirst, nFirstLength);
  if (SkipColons(pLine, nSecondEnd, nLine) == nLine) {
    *pValue = Trimmed(pLine + nSecond, nSecondEnd - nSecond);
  } else {
    const int nFrom = nFirstLength + 1;
    *pValue = Trimmed(pLine + nFrom, nLine - nFrom);
  }
  return true;
}

BOOL ReadTime(Range value, CWireTimeMemo* pMemo, __time64_t* pTime) {
  if (value.n < CWireTimeMemo::kTextLength) return FALSE;
  BOOL bReadable = FALSE;
  __time64_t tm = 0;
  if (pMemo == nullptr || !pMemo->Recall(value.p, &bReadable, &tm)) {
    bReadable = ParseWireTime(value.p, value.n, &tm);
    if (pMemo != nullptr) pMemo->Remember(value.p, bReadable, tm);
  }
  if (bReadable) *pTime = tm;
  return bReadable;
}

}  // namespace

void FrameHeader::ApplyLine(const char* pLine, int nLine, FrameTimeMemos* pMemos) {
  Range name;
  Range value;
  if (!SplitLine(pLine, nLine, &name, &value)) return;
  switch (KindOf(name)) {
    case LineKind::kCode:
      nCode = ParseDecimal(value.p, value.n);
      break;
    case LineKind::kExpire:
      if (ReadTime(value, pMemos != nullptr ? &pMemos->expire : nullptr, &tmExpire)) {
        bHasExpire = TRUE;
      }
      break;
    case LineKind::kETag:
      if (ReadTime(value, pMemos != nullptr ? &pMemos->etag : nullptr, &tmETag)) bHasETag = TRUE;
      break;
    case LineKind::kDesc:
      strDesc = CString(value.p, value.n);
      break;
    case LineKind::kSeqNo:
      bHasSeqNo = TRUE;
      nSeqNo = ParseDecimal(value.p, value.n);
      break;
    case LineKind::kTotalNo:
      bHasTotalNo = TRUE;
      nTotalNo = ParseDecimal(value.p, value.n);
      break;
    case LineKind::kOther:
      // X-CACHEKEY (the task knows its key), X-DESCENCODING (the
      // description passes through in the host's code page), X-COMPLETE
      // and unknown names have no effect.
      break;
  }
}

void FrameHeader::Parse(const char* pText, int nLength, FrameTimeMemos* pMemos) {
  int nLineStart = 0;
  for (int i = 0; i + 1 < nLength; ++i) {
    const void* pCr = std::memchr(pText + i, '\r', static_cast<size_t>(nLength - 1 - i));
    if (pCr == nullptr) break;
    i = static_cast<int>(static_cast<const char*>(pCr) - pText);
    if (pText[i + 1] != '\n') continue;
    bHasLineBreak = TRUE;
    ApplyLine(pText + nLineStart, i - nLineStart, pMemos);
    nLineStart = i + 2;
    ++i;
  }
}

}  // namespace DORevEdo
