/*
 * The CString overload of Append is where items are counted and separators inserted; the other
 * overloads turn their value into text and pass it there, so each call counts as exactly one item.
 * The constructors fix the separator mode, and Reset leaves it as it is.
 */
#include "support/ParamBuilder.h"

#include <ctime>

CParamBuilder::CParamBuilder()
    : m_bFirst(TRUE), m_bAlternate(FALSE), m_bUseSeparator(FALSE), m_nCount(0) {}

CParamBuilder::CParamBuilder(const CString& strSep)
    : m_bFirst(TRUE),
      m_bAlternate(FALSE),
      m_bUseSeparator(TRUE),
      m_nCount(0),
      m_strSep1(strSep),
      m_strSep2(strSep) {}

CParamBuilder::CParamBuilder(const CString& strSep1, const CString& strSep2)
    : m_bFirst(TRUE),
      m_bAlternate(TRUE),
      m_bUseSeparator(TRUE),
      m_nCount(0),
      m_strSep1(strSep1),
      m_strSep2(strSep2) {}

void CParamBuilder::Append(const CString& strItem) {
  ++m_nCount;  // counted before the first item is placed: pairs start at item 2
  // A flag rather than a test for an empty result, so an empty first item is still followed by a
  // separator.
  if (m_bFirst) {
    m_strResult = strItem;
    m_bFirst = FALSE;
    return;
  }
  if (m_bUseSeparator) {
    if (m_bAlternate)
      m_strResult += (m_nCount % 2 == 0) ? m_strSep1 : m_strSep2;
    else
      m_strResult += m_strSep2;
  }
  m_strResult += strItem;
}

void CParamBuilder::Append(const CTime& tm) {
  // These defaults remain when the conversion fails; "%02d" prints -1 as "-1".
  int nYear = 0, nMonth = 0, nDay = 0, nHour = -1, nMinute = -1, nSecond = -1;
  struct tm local = {};
  if (tm.GetLocalTm(&local) != nullptr) {
    nYear = local.tm_year + 1900;
    nMonth = local.tm_mon + 1;
    nDay = local.tm_mday;
    nHour = local.tm_hour;
    nMinute = local.tm_min;
    nSecond = local.tm_sec;
  }
  CString str;
  str.Format("%04d%02d%02d-%02d%02d%02d", nYear, nMonth, nDay, nHour, nMinute, nSecond);
  Append(str);
}

// The conversion to CString selects the string overload instead of calling this one again.
void CParamBuilder::Append(char ch) { Append(CString(ch)); }

void CParamBuilder::Append(int n) {
  CString str;
  str.Format("%d", n);
  Append(str);
}

void CParamBuilder::Append(long n) {
  CString str;
  str.Format("%ld", n);
  Append(str);
}

void CParamBuilder::Append(Seconds secs) {
  const int n = secs.nSeconds;
  CString str;
  // Hours are not capped: 360000 seconds gives "1000000", seven characters.
  str.Format("%02d%02d%02d", n / 3600, (n / 60) % 60, n % 60);
  Append(str);
}

void CParamBuilder::Reset() {
  m_strResult.Empty();
  m_nCount = 0;
  m_bFirst = TRUE;
}
