// Local times converted without a zone look-up per time must give what the
// runtime gives, around every change of offset and after TZ changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "afx.h"

namespace {

void SetZone(const char* pszZone) {
#ifdef _WIN32
  const std::string entry = std::string("TZ=") + (pszZone != nullptr ? pszZone : "");
  _putenv(entry.c_str());
  _tzset();
#else
  if (pszZone != nullptr) {
    setenv("TZ", pszZone, 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
#endif
}

struct Fields {
  int y, mon, d, h, min, s;
};

// What CTime gives, -1 when it refuses the time.
__time64_t Converted(const Fields& f) {
  try {
    return CTime(f.y, f.mon, f.d, f.h, f.min, f.s).GetTime();
  } catch (COleException* e) {
    e->Delete();
    return -1;
  }
}

__time64_t RuntimeConverted(const Fields& f) {
  struct tm t = {};
  t.tm_year = f.y - 1900;
  t.tm_mon = f.mon - 1;
  t.tm_mday = f.d;
  t.tm_hour = f.h;
  t.tm_min = f.min;
  t.tm_sec = f.s;
  t.tm_isdst = -1;
  return _mktime64(&t);
}

bool LocalFields(__time64_t t, Fields* pOut) {
  struct tm local = {};
  if (_localtime64_s(&local, &t) != 0) return false;
  *pOut = Fields{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                 local.tm_hour,        local.tm_min,     local.tm_sec};
  return true;
}

// UTC times at which the runtime's local offset or daylight flag changes,
// to the hour, within the given years.
std::vector<__time64_t> Changes(const std::vector<int>& years) {
  std::vector<__time64_t> changes;
  for (const int year : years) {
    const __time64_t first = CTime(year, 1, 1, 0, 0, 0).GetTime();
    const __time64_t last = CTime(year, 12, 31, 23, 0, 0).GetTime();
    struct tm before = {};
    if (_localtime64_s(&before, &first) != 0) continue;
    for (__time64_t t = first + 3600; t <= last; t += 3600) {
      struct tm now = {};
      if (_localtime64_s(&now, &t) != 0) break;
      if (now.tm_isdst != before.tm_isdst || now.tm_hour == before.tm_hour) changes.push_back(t);
      before = now;
    }
  }
  return changes;
}

class LocalZoneTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const char* pszOld = std::getenv("TZ");
    m_bHadZone = pszOld != nullptr;
    if (m_bHadZone) m_strOldZone = pszOld;
    SetZone(GetParam());
  }
  void TearDown() override { SetZone(m_bHadZone ? m_strOldZone.c_str() : nullptr); }

  void ExpectSame(const Fields& f) {
    const __time64_t ours = Converted(f);
    const __time64_t runtime = RuntimeConverted(f);
    EXPECT_EQ(ours, runtime) << f.y << "-" << f.mon << "-" << f.d << " " << f.h << ":" << f.min
                             << ":" << f.s << " TZ=" << (GetParam() ? GetParam() : "(unset)");
  }

 private:
  bool m_bHadZone = false;
  std::string m_strOldZone;
};

TEST_P(LocalZoneTest, EveryLocalTimeAroundAnOffsetChangeConvertsAsTheRuntimeDoes) {
  const std::vector<__time64_t> changes = Changes({1980, 2007, 2024, 2038, 2100});
  for (const __time64_t change : changes) {
    // Every ten minutes of local time from four hours before to four after,
    // and the seconds at the change itself.
    for (__time64_t t = change - 4 * 3600; t <= change + 4 * 3600; t += 600) {
      Fields f{};
      ASSERT_TRUE(LocalFields(t, &f));
      ExpectSame(f);
    }
    for (__time64_t t = change - 7200; t <= change + 7200; t += 3600) {
      for (const int delta : {-1, 0, 1}) {
        Fields f{};
        ASSERT_TRUE(LocalFields(t + delta, &f));
        ExpectSame(f);
      }
    }
    // The local hour that a forward change skips, read as a wall time.
    Fields before{};
    ASSERT_TRUE(LocalFields(change - 1, &before));
    for (const int minute : {0, 15, 30, 59}) {
      Fields f = before;
      f.min = minute;
      f.s = 30;
      ExpectSame(f);
      f.h = (f.h + 1) % 24;
      ExpectSame(f);
    }
  }
}

TEST_P(LocalZoneTest, TimesOverTheWholeRangeConvertAsTheRuntimeDoes) {
  std::mt19937 rng(20240331);
  const auto pick = [&rng](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  };
  for (int i = 0; i < 4000; ++i) {
    // Years up to the runtime's limit and past it; days that a month lacks
    // carry over.
    const int year = i % 4 == 0 ? pick(1900, 3001) : pick(1969, 2070);
    ExpectSame(Fields{year, pick(1, 12), pick(1, 31), pick(0, 23), pick(0, 59), pick(0, 59)});
  }
  // The ends of the range.
  for (const Fields& f : {Fields{1970, 1, 1, 0, 0, 0}, Fields{1970, 1, 2, 12, 0, 0},
                          Fields{1970, 1, 3, 0, 0, 0}, Fields{3000, 12, 31, 23, 59, 59},
                          Fields{3000, 12, 29, 0, 0, 0}, Fields{3001, 1, 1, 0, 0, 0}}) {
    ExpectSame(f);
  }
}

// Southern and half-hour rules, a zone without daylight saving, and the
// system's own zone; run in sequence, so that each follows a change of TZ.
INSTANTIATE_TEST_SUITE_P(Zones, LocalZoneTest,
                         ::testing::Values(nullptr, "EST5EDT", "CET-1CEST,M3.5.0,M10.5.0/3",
                                           "NZST-12NZDT,M9.5.0,M4.1.0/3",
                                           "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "JST-9",
                                           "PST8PDT"));

TEST(LocalZoneChangeTest, ATimeConvertedAgainAfterTzChangesFollowsTheNewZone) {
  const char* pszOld = std::getenv("TZ");
  const std::string strOld = pszOld != nullptr ? pszOld : "";
  SetZone("JST-9");
  const __time64_t east = CTime(2024, 6, 1, 12, 0, 0).GetTime();
  SetZone("EST5EDT");
  const __time64_t west = CTime(2024, 6, 1, 12, 0, 0).GetTime();
  SetZone(pszOld != nullptr ? strOld.c_str() : nullptr);
  // Noon in Tokyo comes 13 hours before noon of New York's summer.
  EXPECT_EQ(west - east, 13 * 3600);
}

}  // namespace
