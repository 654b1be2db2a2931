// CParamBuilder: joins items into one string with separators between them.
//
// With two separators they alternate, turning name, value, name, value ...
// into pairs: CParamBuilder(":", "\r\n") with A, 1, B, 2 gives
// "A:1\r\nB:2". The first item stands alone; the second is preceded by the
// first separator, the third by the second, and so on. With one separator
// it goes between every two items; with none the items are concatenated.
#ifndef ZAZ_SUPPORT_PARAMBUILDER_H_
#define ZAZ_SUPPORT_PARAMBUILDER_H_

#include <windows.h>

#include "afx.h"

class CParamBuilder {
 public:
  // A count of seconds, appended as "%02d%02d%02d" of hours, minutes and
  // seconds (3725 gives "010205").
  struct Seconds {
    explicit Seconds(int n) : nSeconds(n) {}
    int nSeconds;
  };

  CParamBuilder();
  explicit CParamBuilder(const CString& strSep);
  CParamBuilder(const CString& strSep1, const CString& strSep2);

  void Append(const CString& strItem);
  void Append(const char* pszItem) { Append(CString(pszItem)); }
  // Local date and time, "%04d%02d%02d-%02d%02d%02d"; a time that cannot be
  // converted gives "00000000--1-1-1".
  void Append(const CTime& tm);
  void Append(char ch);
  void Append(int n);   // "%d"
  void Append(long n);  // "%ld"
  void Append(Seconds secs);

  CString GetString() const { return m_strResult; }
  // Empties the result and starts the alternation again; the separators stay.
  void Reset();

 private:
  CString m_strResult;
  BOOL m_bFirst;
  BOOL m_bAlternate;
  BOOL m_bUseSeparator;
  UINT m_nCount;
  CString m_strSep1;  // before even-numbered items when alternating
  CString m_strSep2;  // before odd-numbered items when alternating, else the only one
};

#endif  // ZAZ_SUPPORT_PARAMBUILDER_H_
