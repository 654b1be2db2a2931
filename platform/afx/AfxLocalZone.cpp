#include "AfxLocalZone.h"

#include <cstdlib>
#include <cstring>

#include "AfxCriticalSection.h"

namespace {

constexpr __time64_t kHour = 3600;
constexpr __time64_t kDay = 24 * kHour;
// Two offsets of one zone lie at most 26 hours apart (UTC-12 to UTC+14): a
// local time whose UTC time has the same offset this far on either side
// has no other UTC time.
constexpr __time64_t kMargin = 26 * kHour + 1;
// Inside the range of every runtime's conversions, with room to spare.
constexpr __time64_t kFirstFast = 2 * kDay;
constexpr __time64_t kLastFast = 32535215999 - 2 * kDay;
// Offsets are sampled this far apart, up to kProbes steps either way; no
// zone changes its offset twice within six hours.
constexpr __time64_t kProbeStep = 6 * kHour;
constexpr int kProbes = 20;
constexpr int kSpans = 4;
constexpr ULONGLONG kRelearnAfterMs = 60000;
constexpr std::size_t kZoneNameSize = 128;

struct Span {
  __time64_t nFirst;  // UTC times sampled with this offset, both ends included
  __time64_t nLast;
  __time64_t nOffset;  // local minus UTC
};

struct Offset {
  bool bKnown;
  __time64_t nOffset;
  int nDst;
};

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
long long DaysFromCivil(long long nYear, int nMonth, int nDay) {
  nYear -= nMonth <= 2 ? 1 : 0;
  const long long nEra = (nYear >= 0 ? nYear : nYear - 399) / 400;
  const long long nYearOfEra = nYear - nEra * 400;
  const long long nDayOfYear = (153 * (nMonth + (nMonth > 2 ? -3 : 9)) + 2) / 5 + nDay - 1;
  const long long nDayOfEra = nYearOfEra * 365 + nYearOfEra / 4 - nYearOfEra / 100 + nDayOfYear;
  return nEra * 146097 + nDayOfEra - 719468;
}

// The fields read as if they were UTC.
__time64_t FieldSeconds(const struct tm& t) {
  const long long nDays = DaysFromCivil(1900LL + t.tm_year, t.tm_mon + 1, 1) + t.tm_mday - 1;
  return static_cast<__time64_t>(nDays * kDay + t.tm_hour * kHour + t.tm_min * 60LL + t.tm_sec);
}

Offset OffsetAt(__time64_t nUtc) {
  struct tm local = {};
  if (_localtime64_s(&local, &nUtc) != 0) return Offset{false, 0, 0};
  return Offset{true, FieldSeconds(local) - nUtc, local.tm_isdst};
}

class CZoneSpans {
 public:
  __time64_t ToUtc(const struct tm& local) {
    CSingleEntry entry(m_cs);
    const bool bCacheable = Validate();
    const __time64_t nFields = FieldSeconds(local);
    if (bCacheable) {
      for (int i = 0; i < m_nSpans; ++i) {
        const Span& span = m_aSpans[i];
        const __time64_t nUtc = nFields - span.nOffset;
        if (nUtc < kFirstFast || nUtc > kLastFast) continue;
        if (nUtc - kMargin >= span.nFirst && nUtc + kMargin <= span.nLast) return nUtc;
      }
    }
    struct tm copy = local;
    copy.tm_isdst = -1;
    const __time64_t nUtc = _mktime64(&copy);
    if (bCacheable && nUtc >= kFirstFast && nUtc <= kLastFast) Learn(nUtc);
    return nUtc;
  }

  void Forget() {
    CSingleEntry entry(m_cs);
    m_nSpans = 0;
    m_bZoneKnown = false;
  }

 private:
  class CSingleEntry {
   public:
    explicit CSingleEntry(CCriticalSection& cs) : m_cs(cs) { m_cs.Lock(); }
    ~CSingleEntry() { m_cs.Unlock(); }
    CSingleEntry(const CSingleEntry&) = delete;
    CSingleEntry& operator=(const CSingleEntry&) = delete;

   private:
    CCriticalSection& m_cs;
  };

  // FALSE when the zone's name is too long to remember: then every time
  // goes to the runtime.
  bool Validate() {
    const char* pszZone = std::getenv("TZ");  // NOLINT(concurrency-mt-unsafe): as the runtime's
    const char* pszName = pszZone != nullptr ? pszZone : "";
    const std::size_t nName = std::strlen(pszName);
    if (nName >= kZoneNameSize) {
      m_nSpans = 0;
      m_bZoneKnown = false;
      return false;
    }
    const ULONGLONG nNow = ::GetTickCount64();
    const bool bSameZone =
        m_bZoneKnown && (pszZone != nullptr) == m_bZoneSet && std::strcmp(m_szZone, pszName) == 0;
    if (!bSameZone || nNow - m_nLearnedAt >= kRelearnAfterMs) {
      std::memcpy(m_szZone, pszName, nName + 1);
      m_bZoneSet = pszZone != nullptr;
      m_bZoneKnown = true;
      m_nLearnedAt = nNow;
      m_nSpans = 0;
    }
    return true;
  }

  // The span around nUtc over which the sampled offset stays the same.
  void Learn(__time64_t nUtc) {
    const Offset at = OffsetAt(nUtc);
    if (!at.bKnown) return;
    const auto same = [&at](__time64_t t) {
      const Offset other = OffsetAt(t);
      return other.bKnown && other.nOffset == at.nOffset && other.nDst == at.nDst;
    };
    Span span{nUtc, nUtc, at.nOffset};
    for (int i = 0; i < kProbes && same(span.nFirst - kProbeStep); ++i) span.nFirst -= kProbeStep;
    for (int i = 0; i < kProbes && same(span.nLast + kProbeStep); ++i) span.nLast += kProbeStep;
    if (span.nLast - span.nFirst <= 2 * kMargin) return;
    if (m_nSpans < kSpans) {
      m_aSpans[m_nSpans++] = span;
    } else {
      m_aSpans[m_nNextVictim] = span;
      m_nNextVictim = (m_nNextVictim + 1) % kSpans;
    }
  }

  CCriticalSection m_cs;
  Span m_aSpans[kSpans] = {};
  int m_nSpans = 0;
  int m_nNextVictim = 0;
  bool m_bZoneKnown = false;
  bool m_bZoneSet = false;
  char m_szZone[kZoneNameSize] = {};
  ULONGLONG m_nLearnedAt = 0;
};

// Never destroyed: a thread may still convert a time while the process
// ends.
CZoneSpans& Spans() {
  static CZoneSpans* const s_pSpans = new CZoneSpans;
  return *s_pSpans;
}

}  // namespace

__time64_t CLocalZone::ToUtc(const struct tm& local) { return Spans().ToUtc(local); }

void CLocalZone::Forget() { Spans().Forget(); }
