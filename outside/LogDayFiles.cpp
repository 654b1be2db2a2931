/*
 * Finds the dated log files of one log in a folder and deletes those past their keeping time.
 * RemoveOldLogDayFiles lists the folder, lets ParseLogDayFile turn each matching name into a day
 * count, and compares that with today's count. The age comes from the name alone, so copying or
 * touching a file does not change how long it stays.
 */
#include "outside/LogDayFiles.h"

#include <cstdio>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#endif

namespace {

#if defined(_WIN32)
const char kSep = '\\';
#else
const char kSep = '/';
#endif

// A folder that cannot be opened gives an empty list, so the caller then removes nothing.
std::vector<std::string> FileNamesIn(const std::string& strDir) {
  std::vector<std::string> names;
#if defined(_WIN32)
  WIN32_FIND_DATAA data;
  const HANDLE hFind = ::FindFirstFileA((strDir + kSep + "*").c_str(), &data);
  if (hFind == INVALID_HANDLE_VALUE) return names;
  do {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.emplace_back(data.cFileName);
  } while (::FindNextFileA(hFind, &data));
  ::FindClose(hFind);
#else
  DIR* pDir = ::opendir(strDir.c_str());
  if (pDir == nullptr) return names;
  while (const dirent* pEntry = ::readdir(pDir)) {
    // Some file systems do not report the entry type; such names are kept here and left to the
    // name check.
    if (pEntry->d_type == DT_REG || pEntry->d_type == DT_UNKNOWN)
      names.emplace_back(pEntry->d_name);
  }
  ::closedir(pDir);
#endif
  return names;
}

bool ReadDigits(const char* p, int nCount, int* pnValue) {
  int nValue = 0;
  for (int i = 0; i < nCount; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    nValue = nValue * 10 + (p[i] - '0');
  }
  *pnValue = nValue;
  return true;
}

bool IsLeapYear(int nYear) { return (nYear % 4 == 0 && nYear % 100 != 0) || nYear % 400 == 0; }

int DaysInMonth(int nYear, int nMonth) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return nMonth == 2 && IsLeapYear(nYear) ? 29 : kDays[nMonth - 1];
}

}  // namespace

long DayNumber(int nYear, int nMonth, int nDay) {
  // Days since 1 March of year 0, in 400-year eras of 146097 days.
  const long nY = nMonth <= 2 ? nYear - 1 : nYear;
  // Division truncates toward zero, so a negative year is shifted first to round down: -1 gives
  // era -1 and year 399 of that era.
  const long nEra = (nY >= 0 ? nY : nY - 399) / 400;
  const long nYearOfEra = nY - nEra * 400;
  const long nMonthFromMarch = nMonth > 2 ? nMonth - 3 : nMonth + 9;
  // Counting from March puts the leap day last, and the formula gives the days before each month:
  // March 0, April 155 / 5 = 31, May 308 / 5 = 61.
  const long nDayOfYear = (153 * nMonthFromMarch + 2) / 5 + nDay - 1;
  const long nDayOfEra = nYearOfEra * 365 + nYearOfEra / 4 - nYearOfEra / 100 + nDayOfYear;
  return nEra * 146097 + nDayOfEra;
}

bool ParseLogDayFile(const std::string& strBase, const char* pszName, long* pnDay) {
  const size_t nBase = strBase.size();
  // "<base>" "_" "YYYYMMDD" ".log"
  if (std::strlen(pszName) != nBase + 1 + 8 + 4) return false;
  // The length test has already passed, so these reads and the date reads below stay inside
  // pszName.
  if (strBase.compare(0, nBase, pszName, nBase) != 0 || pszName[nBase] != '_') return false;
  const char* pDate = pszName + nBase + 1;
  if (std::strcmp(pDate + 8, ".log") != 0) return false;
  int nYear = 0;
  int nMonth = 0;
  int nDay = 0;
  if (!ReadDigits(pDate, 4, &nYear) || !ReadDigits(pDate + 4, 2, &nMonth) ||
      !ReadDigits(pDate + 6, 2, &nDay)) {
    return false;
  }
  // The month must be checked before DaysInMonth, which uses it as an array index.
  if (nMonth < 1 || nMonth > 12 || nDay < 1 || nDay > DaysInMonth(nYear, nMonth)) return false;
  *pnDay = DayNumber(nYear, nMonth, nDay);
  return true;
}

int RemoveOldLogDayFiles(const std::string& strDir, const std::string& strBase, int nKeepDays,
                         const std::tm& today) {
  if (nKeepDays <= 0 || strDir.empty()) return 0;
  const long nToday = DayNumber(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday);
  int nRemoved = 0;
  for (const std::string& strName : FileNamesIn(strDir)) {
    long nDay = 0;
    // With 14 days to keep, a file 14 days old stays and one 15 days old goes; a future date gives
    // a negative age and stays.
    if (!ParseLogDayFile(strBase, strName.c_str(), &nDay) || nToday - nDay <= nKeepDays) continue;
    // A file that cannot be removed is skipped and not counted.
    if (std::remove((strDir + kSep + strName).c_str()) == 0) ++nRemoved;
  }
  return nRemoved;
}
