/*
 * Pins down how CTime and CTimeSpan behave: which constructor fields are refused and with which
 * code, how local and UTC fields and formats come out, and how arithmetic counts.
 * ConstructionError turns the constructor's exception into a code that the failure tests can
 * compare. The other tests build times directly, either from local fields or from seconds since
 * 1970. Expectations on local fields go in and come out through the same zone, so they do not
 * depend on where the tests run.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "afx.h"

namespace {

// The SCODE of the COleException that constructing the time throws, or S_OK.
SCODE ConstructionError(int y, int mon, int d, int h, int min, int s) {
  try {
    CTime t(y, mon, d, h, min, s);
  } catch (COleException* e) {
    // The code is read before Delete, which may free the exception object.
    SCODE sc = e->m_sc;
    e->Delete();
    return sc;
  }
  return S_OK;
}

TEST(CTimeTest, FieldsOutsideTheirRangeFailWithEFail) {
  struct Case {
    int y, mon, d, h, min, s;
  };
  // Each row takes one field a single step past its limit and leaves the others valid, so a
  // failure points at that field's check.
  const Case cases[] = {
      {1899, 12, 31, 23, 59, 59}, {2023, 0, 1, 0, 0, 0},  {2023, 13, 1, 0, 0, 0},
      {2023, 1, 0, 0, 0, 0},      {2023, 1, 32, 0, 0, 0}, {2023, 1, 1, 24, 0, 0},
      {2023, 1, 1, -1, 0, 0},     {2023, 1, 1, 0, 60, 0}, {2023, 1, 1, 0, -1, 0},
      {2023, 1, 1, 0, 0, 60},     {2023, 1, 1, 0, 0, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConstructionError(c.y, c.mon, c.d, c.h, c.min, c.s), E_FAIL)
        << c.y << "-" << c.mon << "-" << c.d << " " << c.h << ":" << c.min << ":" << c.s;
  }
  EXPECT_EQ(ConstructionError(2023, 12, 31, 23, 59, 59), S_OK);
  EXPECT_EQ(ConstructionError(2024, 1, 1, 0, 0, 0), S_OK);
}

TEST(CTimeTest, UnconvertibleTimeFailsWithEInvalidArg) {
  // The runtime converts local times from 1970 on only.
  EXPECT_EQ(ConstructionError(1950, 6, 1, 12, 0, 0), E_INVALIDARG);
  // 1900 passes the field check that refuses 1899 with E_FAIL, and fails only at the conversion.
  // The two codes tell the two stages apart.
  EXPECT_EQ(ConstructionError(1900, 1, 1, 0, 0, 0), E_INVALIDARG);
}

TEST(CTimeTest, MissingDayCarriesIntoNextMonth) {
  // The day is checked against 31, not against the month's length. February 2023 has 28 days, so
  // the 30th is two days past its end and lands on 2 March.
  const CTime t(2023, 2, 30, 10, 20, 30);
  EXPECT_EQ(t.GetYear(), 2023);
  EXPECT_EQ(t.GetMonth(), 3);
  EXPECT_EQ(t.GetDay(), 2);
  EXPECT_EQ(t.GetHour(), 10);
  EXPECT_EQ(t.GetMinute(), 20);
  EXPECT_EQ(t.GetSecond(), 30);
  EXPECT_EQ(t, CTime(2023, 3, 2, 10, 20, 30));
  EXPECT_EQ(CTime(2024, 2, 30, 0, 0, 0).GetDay(), 1);  // leap year: 29 days
}

TEST(CTimeTest, FieldsAndFormatOfLocalTime) {
  const CTime t(2024, 1, 31, 23, 59, 59);
  EXPECT_EQ(std::string(t.Format("%Y%m%d-%H%M%S")), "20240131-235959");
  // Days count from Sunday as 1, so Wednesday is 4.
  EXPECT_EQ(t.GetDayOfWeek(), 4);  // a Wednesday
  const CTime u(2024, 3, 5, 7, 8, 9);
  CString wire;
  // One-digit month, day and time fields show that Format pads with zeros just as the hand-built
  // string does.
  wire.Format("%04d%02d%02d-%02d%02d%02d", u.GetYear(), u.GetMonth(), u.GetDay(), u.GetHour(),
              u.GetMinute(), u.GetSecond());
  EXPECT_EQ(wire, "20240305-070809");
  EXPECT_EQ(wire, u.Format("%Y%m%d-%H%M%S"));
  EXPECT_TRUE(t.Format("").IsEmpty());

  // Output longer than any first guess of the buffer.
  std::string fmt, want;
  // The 400-character format expands to 800 characters.
  for (int i = 0; i < 200; ++i) {
    fmt += "%Y";
    want += "2024";
  }
  EXPECT_EQ(std::string(t.Format(fmt.c_str())), want);
}

TEST(CTimeTest, UtcFields) {
  // 1970 has 365 days, so the first term reaches 1 January 1971; 3723 is 3600 + 2 * 60 + 3, or
  // 01:02:03.
  const CTime t(static_cast<__time64_t>(86400) * 365 + 3723);  // 1971-01-01 01:02:03 UTC
  struct tm atm;
  ASSERT_NE(t.GetGmtTm(&atm), nullptr);
  // tm_year counts from 1900.
  EXPECT_EQ(atm.tm_year, 71);
  EXPECT_EQ(atm.tm_hour, 1);
  EXPECT_EQ(std::string(t.FormatGmt("%Y-%m-%d %H:%M:%S")), "1971-01-01 01:02:03");
  EXPECT_EQ(t.GetGmtTm(NULL), nullptr);
}

// Past 2038 the seconds need more than 32 bits on every target; the
// second construction of each time is converted from the learned zone.
TEST(CTimeTest, FarTimesKeepTheirFields) {
  const struct {
    int y, mon, d, h, min, s;
  } cases[] = {
      {2038, 1, 20, 0, 0, 0}, {2095, 6, 1, 12, 0, 0},    {2106, 2, 8, 1, 2, 3},
      {2200, 1, 1, 0, 0, 0},  {2999, 6, 30, 23, 59, 59},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.y);
    for (int nTry = 0; nTry < 2; ++nTry) {
      const CTime t(c.y, c.mon, c.d, c.h, c.min, c.s);
      // INT_MAX falls on 19 January 2038 at 03:14:07 UTC. Local midnight of the 20th is later than
      // that even in a zone 14 hours ahead, so the first case holds everywhere.
      EXPECT_GT(t.GetTime(), static_cast<__time64_t>(INT_MAX));
      EXPECT_EQ(t.GetYear(), c.y);
      EXPECT_EQ(t.GetMonth(), c.mon);
      EXPECT_EQ(t.GetDay(), c.d);
      EXPECT_EQ(t.GetHour(), c.h);
      EXPECT_EQ(t.GetMinute(), c.min);
      EXPECT_EQ(t.GetSecond(), c.s);
    }
  }
  // This value fits 32 unsigned bits but not 32 signed ones, so a cut to a signed type would show
  // as a date before 1970.
  const CTime u(static_cast<__time64_t>(3957768000));
  EXPECT_EQ(std::string(u.FormatGmt("%Y-%m-%d %H:%M:%S")), "2095-06-01 12:00:00");
}

TEST(CTimeTest, TimeWithoutLocalFormGivesMarkerFields) {
  // So many seconds lie far beyond the years the runtime can convert.
  const CTime t(LLONG_MAX);
  struct tm atm;
  EXPECT_EQ(t.GetLocalTm(&atm), nullptr);
  EXPECT_EQ(t.GetYear(), 0);
  EXPECT_EQ(t.GetMonth(), 0);
  EXPECT_EQ(t.GetDay(), 0);
  EXPECT_EQ(t.GetDayOfWeek(), 0);
  // The marker is -1 here because 0 is a real hour, minute and second, whereas year, month and day
  // of 0 cannot occur.
  EXPECT_EQ(t.GetHour(), -1);
  EXPECT_EQ(t.GetMinute(), -1);
  EXPECT_EQ(t.GetSecond(), -1);
  EXPECT_TRUE(t.Format("%Y").IsEmpty());
}

TEST(CTimeTest, ArithmeticInWholeSeconds) {
  CTime t(1700000000);
  const CTime start = t;
  // Four arguments are days, hours, minutes and seconds, so this is one minute; a single argument,
  // as below, is seconds.
  t += CTimeSpan(0, 0, 1, 0);
  EXPECT_EQ(t.GetTime(), 1700000060);
  EXPECT_EQ((t - start).GetTotalSeconds(), 60);
  EXPECT_EQ((start - t).GetTotalSeconds(), -60);
  EXPECT_EQ(t + 60, CTime(1700000120));
  EXPECT_EQ(t - CTimeSpan(60), start);
  t -= CTimeSpan(60);
  EXPECT_EQ(t, start);
  EXPECT_TRUE(start < start + 1 && start + 1 > start && start <= start && start >= start);
  EXPECT_TRUE(start != start + 1);

  const CTimeSpan span(2, 3, 4, 5);
  // 2 days and 3 hours are 51 hours, 3064 minutes with the 4 added, and 183845 seconds with the 5.
  // GetHours gives only the 3 left over after whole days, GetTotalHours all 51.
  EXPECT_EQ(span.GetTotalSeconds(), ((2 * 24 + 3) * 60 + 4) * 60 + 5);
  EXPECT_EQ(span.GetDays(), 2);
  EXPECT_EQ(span.GetHours(), 3);
  EXPECT_EQ(span.GetMinutes(), 4);
  EXPECT_EQ(span.GetSeconds(), 5);
  EXPECT_EQ(span.GetTotalHours(), 51);
  EXPECT_EQ(span.GetTotalMinutes(), 51 * 60 + 4);
  EXPECT_EQ(span - span, CTimeSpan(0));
}

TEST(CTimeTest, CurrentTimeIsTheRuntimeClock) {
  const __time64_t before = _time64(NULL);
  const CTime now = CTime::GetCurrentTime();
  const __time64_t after = _time64(NULL);
  // The clock may tick between the calls, so the time is held between two readings instead of
  // compared with one.
  EXPECT_LE(before, now.GetTime());
  EXPECT_LE(now.GetTime(), after);
}

}  // namespace
