// CTimeSpan: a signed number of seconds.
#ifndef ZAZ_AFX_AFXTIMESPAN_H_
#define ZAZ_AFX_AFXTIMESPAN_H_

#include "AfxDefs.h"

// Keeps a span as one signed 64-bit count of seconds, on which the operators work directly. The
// getters derive their values by integer division, which truncates toward zero, so a negative span
// gives negative or zero parts.
class CTimeSpan {
 public:
  CTimeSpan() = default;
  CTimeSpan(__time64_t seconds) : m_timeSpan(seconds) {}  // NOLINT(google-explicit-constructor)
  // Widening lDays first keeps the whole sum in 64 bits. One day, 2 hours, 3 minutes and 4 seconds
  // become 26 hours, 1563 minutes, then 93784 seconds. Parts are not range-checked: 90 minutes
  // simply count as an hour and a half.
  CTimeSpan(LONG lDays, int nHours, int nMins, int nSecs)
      : m_timeSpan(((static_cast<LONGLONG>(lDays) * 24 + nHours) * 60 + nMins) * 60 + nSecs) {}

  LONGLONG GetDays() const { return m_timeSpan / (24 * 3600); }
  LONGLONG GetTotalHours() const { return m_timeSpan / 3600; }
  // The hours left after whole days: 93784 seconds hold 26 hours and 1 day, giving 2; -93784 gives
  // -2.
  LONG GetHours() const { return static_cast<LONG>(GetTotalHours() - GetDays() * 24); }
  LONGLONG GetTotalMinutes() const { return m_timeSpan / 60; }
  LONG GetMinutes() const { return static_cast<LONG>(GetTotalMinutes() - GetTotalHours() * 60); }
  LONGLONG GetTotalSeconds() const { return m_timeSpan; }
  LONG GetSeconds() const { return static_cast<LONG>(m_timeSpan - GetTotalMinutes() * 60); }
  __time64_t GetTimeSpan() const { return m_timeSpan; }

  CTimeSpan operator+(CTimeSpan span) const { return CTimeSpan(m_timeSpan + span.m_timeSpan); }
  CTimeSpan operator-(CTimeSpan span) const { return CTimeSpan(m_timeSpan - span.m_timeSpan); }
  CTimeSpan& operator+=(CTimeSpan span) {
    m_timeSpan += span.m_timeSpan;
    return *this;
  }
  CTimeSpan& operator-=(CTimeSpan span) {
    m_timeSpan -= span.m_timeSpan;
    return *this;
  }

  bool operator==(CTimeSpan span) const { return m_timeSpan == span.m_timeSpan; }
  bool operator!=(CTimeSpan span) const { return m_timeSpan != span.m_timeSpan; }
  bool operator<(CTimeSpan span) const { return m_timeSpan < span.m_timeSpan; }
  bool operator>(CTimeSpan span) const { return m_timeSpan > span.m_timeSpan; }
  bool operator<=(CTimeSpan span) const { return m_timeSpan <= span.m_timeSpan; }
  bool operator>=(CTimeSpan span) const { return m_timeSpan >= span.m_timeSpan; }

 private:
  __time64_t m_timeSpan = 0;
};

#endif  // ZAZ_AFX_AFXTIMESPAN_H_
