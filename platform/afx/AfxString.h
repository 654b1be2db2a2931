// CString: a narrow string of bytes.
//
// The bytes pass through unchanged: no code page conversion, and a string
// built with a length may hold zero bytes, which every operation except the
// C-string ones (operator LPCTSTR, ReleaseBuffer(-1), Format) keeps. Upper and
// lower case are ASCII only. Indexes and lengths are ints; GetAt and SetAt
// throw CInvalidArgException for an index outside the string, other
// operations clamp out-of-range arguments as MFC does.
#ifndef ZAZ_AFX_AFXSTRING_H_
#define ZAZ_AFX_AFXSTRING_H_

#include <cstdarg>
#include <string>

#include "AfxDefs.h"

#if defined(__MINGW_PRINTF_FORMAT)
#define ZAZ_AFX_PRINTF(fmt, args) __attribute__((format(__MINGW_PRINTF_FORMAT, fmt, args)))
#else
#define ZAZ_AFX_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#endif

class CString {
 public:
  CString() = default;
  CString(const CString& other) = default;
  CString(CString&& other) noexcept = default;
  // A null pointer gives the empty string.
  CString(LPCTSTR psz);  // NOLINT(google-explicit-constructor): as in MFC
  // nLength bytes from pch, zeros included. Throws CInvalidArgException for a
  // negative length or a null pch with a positive length.
  CString(LPCTSTR pch, int nLength);
  // ch repeated nRepeat times (none when nRepeat < 1).
  explicit CString(TCHAR ch, int nRepeat = 1);

  CString& operator=(const CString& other) = default;
  CString& operator=(CString&& other) noexcept = default;
  CString& operator=(LPCTSTR psz);
  CString& operator=(TCHAR ch);

  // The bytes, always followed by a zero byte.
  operator LPCTSTR() const { return m_str.c_str(); }  // NOLINT(google-explicit-constructor)
  LPCTSTR GetString() const { return m_str.c_str(); }

  int GetLength() const { return static_cast<int>(m_str.size()); }
  BOOL IsEmpty() const { return m_str.empty(); }
  void Empty() { m_str.clear(); }

  // nIndex may be GetLength(), which gives the terminating zero.
  TCHAR GetAt(int nIndex) const;
  TCHAR operator[](int nIndex) const { return GetAt(nIndex); }
  void SetAt(int nIndex, TCHAR ch);

  void SetString(LPCTSTR pch, int nLength);
  void Append(LPCTSTR pch, int nLength);
  void AppendChar(TCHAR ch) { m_str.push_back(ch); }

  CString Left(int nCount) const;
  CString Right(int nCount) const;
  CString Mid(int nFirst) const;
  CString Mid(int nFirst, int nCount) const;
  // The leading bytes that are (not) in lpszCharSet.
  CString SpanIncluding(LPCTSTR lpszCharSet) const;
  CString SpanExcluding(LPCTSTR lpszCharSet) const;
  // The next token after iStart, skipping leading delimiters; iStart moves past
  // it, and becomes -1 (with an empty result) when no token is left.
  CString Tokenize(LPCTSTR pszTokens, int& iStart) const;

  // Index of the first match at or after nStart, or -1.
  int Find(TCHAR ch, int nStart = 0) const;
  int Find(LPCTSTR pszSub, int nStart = 0) const;
  int ReverseFind(TCHAR ch) const;
  int FindOneOf(LPCTSTR lpszCharSet) const;

  // These return the number of replacements or removals.
  int Replace(TCHAR chOld, TCHAR chNew);
  int Replace(LPCTSTR pszOld, LPCTSTR pszNew);
  int Remove(TCHAR ch);
  // These return the new length; an index past the end appends.
  int Insert(int nIndex, TCHAR ch);
  int Insert(int nIndex, LPCTSTR psz);
  int Delete(int nIndex, int nCount = 1);

  CString& MakeUpper();
  CString& MakeLower();
  CString& MakeReverse();

  // White space is ' ', \t, \n, \v, \f and \r.
  CString& Trim();
  CString& Trim(TCHAR chTarget);
  CString& Trim(LPCTSTR pszTargets);
  CString& TrimLeft();
  CString& TrimLeft(TCHAR chTarget);
  CString& TrimLeft(LPCTSTR pszTargets);
  CString& TrimRight();
  CString& TrimRight(TCHAR chTarget);
  CString& TrimRight(LPCTSTR pszTargets);

  // printf formatting of any length; replaces (Append: extends) the string.
  void Format(LPCTSTR pszFormat, ...) ZAZ_AFX_PRINTF(2, 3);
  void FormatV(LPCTSTR pszFormat, va_list args) ZAZ_AFX_PRINTF(2, 0);
  void AppendFormat(LPCTSTR pszFormat, ...) ZAZ_AFX_PRINTF(2, 3);
  void AppendFormatV(LPCTSTR pszFormat, va_list args) ZAZ_AFX_PRINTF(2, 0);

  // A writable buffer of at least nMinBufLength bytes plus a zero, holding
  // the current contents. ReleaseBuffer(-1) then takes the length up to the
  // first zero byte, ReleaseBuffer(n) takes n bytes.
  LPTSTR GetBuffer(int nMinBufLength = 0);
  LPTSTR GetBufferSetLength(int nNewLength);
  void ReleaseBuffer(int nNewLength = -1);
  void ReleaseBufferSetLength(int nNewLength) { ReleaseBuffer(nNewLength); }

  // <0, 0 or >0, comparing the bytes as unsigned values; NoCase folds ASCII.
  int Compare(LPCTSTR psz) const;
  int Compare(const CString& str) const;
  int CompareNoCase(LPCTSTR psz) const;
  int CompareNoCase(const CString& str) const;
  // Compares by the C library's collation of the current locale.
  int Collate(LPCTSTR psz) const;

  CString& operator+=(const CString& str);
  CString& operator+=(LPCTSTR psz);
  CString& operator+=(TCHAR ch);

 private:
  static int Compare(const char* a, size_t na, const char* b, size_t nb);
  static int CompareNoCase(const char* a, size_t na, const char* b, size_t nb);

  std::string m_str;
};

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, LPCTSTR b);
CString operator+(LPCTSTR a, const CString& b);
CString operator+(const CString& a, TCHAR b);
CString operator+(TCHAR a, const CString& b);

inline bool operator==(const CString& a, const CString& b) { return a.Compare(b) == 0; }
inline bool operator==(const CString& a, LPCTSTR b) { return a.Compare(b) == 0; }
inline bool operator==(LPCTSTR a, const CString& b) { return b.Compare(a) == 0; }
inline bool operator!=(const CString& a, const CString& b) { return a.Compare(b) != 0; }
inline bool operator!=(const CString& a, LPCTSTR b) { return a.Compare(b) != 0; }
inline bool operator!=(LPCTSTR a, const CString& b) { return b.Compare(a) != 0; }
inline bool operator<(const CString& a, const CString& b) { return a.Compare(b) < 0; }
inline bool operator<(const CString& a, LPCTSTR b) { return a.Compare(b) < 0; }
inline bool operator<(LPCTSTR a, const CString& b) { return b.Compare(a) > 0; }
inline bool operator>(const CString& a, const CString& b) { return a.Compare(b) > 0; }
inline bool operator>(const CString& a, LPCTSTR b) { return a.Compare(b) > 0; }
inline bool operator>(LPCTSTR a, const CString& b) { return b.Compare(a) < 0; }
inline bool operator<=(const CString& a, const CString& b) { return a.Compare(b) <= 0; }
inline bool operator<=(const CString& a, LPCTSTR b) { return a.Compare(b) <= 0; }
inline bool operator<=(LPCTSTR a, const CString& b) { return b.Compare(a) >= 0; }
inline bool operator>=(const CString& a, const CString& b) { return a.Compare(b) >= 0; }
inline bool operator>=(const CString& a, LPCTSTR b) { return a.Compare(b) >= 0; }
inline bool operator>=(LPCTSTR a, const CString& b) { return b.Compare(a) <= 0; }

#endif  // ZAZ_AFX_AFXSTRING_H_
