/*
 * Keeps a time as one UTC count of seconds and converts it to calendar fields on demand. The
 * constructor checks local fields and turns them into that count, throwing if this fails. Each
 * getter converts the count anew through GetLocalTm, so its answer follows the current zone. The
 * formatting methods pass their converted fields, or NULL after a failure, to FormatTm.
 */
#include "AfxTime.h"

#include <cstring>
#include <vector>

#include "AfxException.h"
#include "AfxLocalZone.h"

CTime::CTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec, int nDST) {
  // The day is checked only against 31, not the month's length: 31 April passes and carries over
  // to 1 May.
  if (nYear < 1900 || nMonth < 1 || nMonth > 12 || nDay < 1 || nDay > 31 || nHour < 0 ||
      nHour > 23 || nMin < 0 || nMin > 59 || nSec < 0 || nSec > 59) {
    AfxThrowOleException(E_FAIL);
  }
  struct tm atm = {};
  atm.tm_year = nYear - 1900;
  atm.tm_mon = nMonth - 1;
  atm.tm_mday = nDay;
  atm.tm_hour = nHour;
  atm.tm_min = nMin;
  atm.tm_sec = nSec;
  atm.tm_isdst = nDST;
  // The zone decides on daylight saving: converted without a zone look-up
  // per time.
  m_time = nDST < 0 ? CLocalZone::ToUtc(atm) : _mktime64(&atm);
  if (m_time == -1) AfxThrowOleException(E_INVALIDARG);
}

CTime CTime::GetCurrentTime() { return CTime(_time64(NULL)); }

struct tm* CTime::GetLocalTm(struct tm* ptm) const {
  if (ptm == NULL) return NULL;
  if (_localtime64_s(ptm, &m_time) != 0) return NULL;
  return ptm;
}

struct tm* CTime::GetGmtTm(struct tm* ptm) const {
  if (ptm == NULL) return NULL;
  if (_gmtime64_s(ptm, &m_time) != 0) return NULL;
  return ptm;
}

int CTime::GetYear() const {
  struct tm atm;
  return GetLocalTm(&atm) != NULL ? atm.tm_year + 1900 : 0;
}

int CTime::GetMonth() const {
  struct tm atm;
  return GetLocalTm(&atm) != NULL ? atm.tm_mon + 1 : 0;
}

int CTime::GetDay() const {
  struct tm atm;
  return GetLocalTm(&atm) != NULL ? atm.tm_mday : 0;
}

int CTime::GetHour() const {
  struct tm atm;
  // Failure is -1 here and for minutes and seconds, where 0 is a real value; year, month and day
  // use 0.
  return GetLocalTm(&atm) != NULL ? atm.tm_hour : -1;
}

int CTime::GetMinute() const {
  struct tm atm;
  return GetLocalTm(&atm) != NULL ? atm.tm_min : -1;
}

int CTime::GetSecond() const {
  struct tm atm;
  return GetLocalTm(&atm) != NULL ? atm.tm_sec : -1;
}

int CTime::GetDayOfWeek() const {
  struct tm atm;
  // tm_wday counts from 0 for Sunday, so the result runs from 1 for Sunday to 7 for Saturday.
  return GetLocalTm(&atm) != NULL ? atm.tm_wday + 1 : 0;
}

CString CTime::Format(LPCTSTR pszFormat) const {
  struct tm atm;
  return FormatTm(GetLocalTm(&atm), pszFormat);
}

CString CTime::FormatGmt(LPCTSTR pszFormat) const {
  struct tm atm;
  return FormatTm(GetGmtTm(&atm), pszFormat);
}

CString CTime::FormatTm(const struct tm* ptm, LPCTSTR pszFormat) {
  if (ptm == NULL || pszFormat == NULL || *pszFormat == '\0') return CString();
  // strftime gives 0 both for no room and for an empty result, so grow the
  // buffer up to a bound that no real format needs.
  const size_t limit = 4096 + 64 * std::strlen(pszFormat);
  // For "%H:%M" the limit is 4096 + 64 * 5 = 4416, so sizes run from 128 to 4096; a result that is
  // really empty goes through all six and ends as an empty string.
  for (size_t size = 128; size <= limit; size *= 2) {
    std::vector<char> buffer(size);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"  // the caller's format, by design
    size_t n = std::strftime(buffer.data(), size, pszFormat, ptm);
#pragma GCC diagnostic pop
    if (n > 0) return CString(buffer.data(), static_cast<int>(n));
  }
  return CString();
}
