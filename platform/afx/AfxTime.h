// CTime: a 64-bit count of seconds since 1 January 1970 UTC, converted to
// and from the local time of the runtime.
#ifndef ZAZ_AFX_AFXTIME_H_
#define ZAZ_AFX_AFXTIME_H_

#include <ctime>

#include "AfxString.h"
#include "AfxTimeSpan.h"

// winbase.h maps this name to GetTickCount, which would hide the member.
#ifdef GetCurrentTime
#undef GetCurrentTime
#endif

class CTime {
 public:
  CTime() = default;
  CTime(__time64_t time) : m_time(time) {}  // NOLINT(google-explicit-constructor)
  // A local time. Throws COleException(E_FAIL) for a year below 1900 or a
  // month, day, hour, minute or second outside its range, and
  // COleException(E_INVALIDARG) when the runtime cannot convert it. A day
  // that the month lacks carries into the next month. nDST < 0 lets the
  // runtime decide whether daylight saving applies.
  CTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec, int nDST = -1);

  static CTime GetCurrentTime();

  __time64_t GetTime() const { return m_time; }

  // Fill *ptm and return ptm; NULL when ptm is NULL or the time has no
  // local (or UTC) representation.
  struct tm* GetLocalTm(struct tm* ptm) const;
  struct tm* GetGmtTm(struct tm* ptm) const;

  // Fields of the local time. When it cannot be converted, year, month, day
  // and day of week give 0, hour, minute and second -1.
  int GetYear() const;
  int GetMonth() const;      // 1 to 12
  int GetDay() const;        // 1 to 31
  int GetHour() const;       // 0 to 23
  int GetMinute() const;     // 0 to 59
  int GetSecond() const;     // 0 to 59
  int GetDayOfWeek() const;  // 1 = Sunday to 7

  // strftime of the local (or UTC) time; empty when it cannot be converted.
  CString Format(LPCTSTR pszFormat) const;
  CString FormatGmt(LPCTSTR pszFormat) const;

  CTime operator+(CTimeSpan span) const { return CTime(m_time + span.GetTimeSpan()); }
  CTime operator-(CTimeSpan span) const { return CTime(m_time - span.GetTimeSpan()); }
  CTimeSpan operator-(CTime time) const { return CTimeSpan(m_time - time.m_time); }
  CTime& operator+=(CTimeSpan span) {
    m_time += span.GetTimeSpan();
    return *this;
  }
  CTime& operator-=(CTimeSpan span) {
    m_time -= span.GetTimeSpan();
    return *this;
  }

  bool operator==(CTime time) const { return m_time == time.m_time; }
  bool operator!=(CTime time) const { return m_time != time.m_time; }
  bool operator<(CTime time) const { return m_time < time.m_time; }
  bool operator>(CTime time) const { return m_time > time.m_time; }
  bool operator<=(CTime time) const { return m_time <= time.m_time; }
  bool operator>=(CTime time) const { return m_time >= time.m_time; }

 private:
  static CString FormatTm(const struct tm* ptm, LPCTSTR pszFormat);

  __time64_t m_time = 0;
};

#endif  // ZAZ_AFX_AFXTIME_H_
