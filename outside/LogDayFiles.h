// The day files of a log, "<base>_YYYYMMDD.log" in one folder, and the
// removal of those that are too old to keep.
#ifndef ZAZ_OUTSIDE_LOGDAYFILES_H_
#define ZAZ_OUTSIDE_LOGDAYFILES_H_

#include <ctime>
#include <string>

// The day that pszName carries when it is "<strBase>_YYYYMMDD.log" exactly,
// as a count of days; false for any other name or an impossible date.
bool ParseLogDayFile(const std::string& strBase, const char* pszName, long* pnDay);

// A count of days for a calendar date (proleptic Gregorian), one per day.
long DayNumber(int nYear, int nMonth, int nDay);

// Removes from strDir the day files of strBase dated more than nKeepDays
// days before today (a local date); other files, and a day file dated
// today or later, stay. nKeepDays <= 0 keeps every file. The count removed.
int RemoveOldLogDayFiles(const std::string& strDir, const std::string& strBase, int nKeepDays,
                         const std::tm& today);

#endif  // ZAZ_OUTSIDE_LOGDAYFILES_H_
