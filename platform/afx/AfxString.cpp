/*
 * Implements the byte string on top of one std::string, which holds the text and its length, zero
 * bytes included. Int positions and counts from callers are mostly clamped to the string before
 * they become size_t, while the setters, GetAt, SetAt and the buffer calls throw on bad arguments.
 * Text passed by pointer may lie inside the string being changed, so the assigning, appending,
 * inserting and formatting methods build a separate copy first. The Format family ends in
 * AppendFormatV, and the comparisons, except Collate, end in the two static functions that take
 * lengths.
 */
#include "AfxString.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "AfxException.h"

namespace {

// The set that Trim, TrimLeft and TrimRight use when the caller names none.
const char kWhiteSpace[] = " \t\n\v\f\r";

// Plain arithmetic on the ASCII ranges keeps the result independent of the locale and leaves bytes
// above 127 as they are.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

size_t Length(LPCTSTR psz) { return psz == NULL ? 0 : std::strlen(psz); }

// Clamps an int index to [0, size].
size_t Clamp(int n, size_t size) {
  // Tested before the cast, since a negative int would become a huge size_t and clamp to size
  // instead of 0.
  if (n < 0) return 0;
  return std::min(static_cast<size_t>(n), size);
}

}  // namespace

CString::CString(LPCTSTR psz) : m_str(psz == NULL ? "" : psz) {}

CString::CString(LPCTSTR pch, int nLength) { SetString(pch, nLength); }

// A negative count is turned into 0 here, because as a size_t it would ask for an enormous string.
CString::CString(TCHAR ch, int nRepeat) : m_str(nRepeat > 0 ? nRepeat : 0, ch) {}

CString& CString::operator=(LPCTSTR psz) {
  // psz may point into this string.
  if (psz == NULL) {
    m_str.clear();
  } else {
    m_str.assign(std::string(psz));
  }
  return *this;
}

CString& CString::operator=(TCHAR ch) {
  m_str.assign(1, ch);
  return *this;
}

TCHAR CString::GetAt(int nIndex) const {
  if (nIndex < 0 || nIndex > GetLength()) AfxThrowInvalidArgException();
  return m_str.c_str()[nIndex];
}

void CString::SetAt(int nIndex, TCHAR ch) {
  if (nIndex < 0 || nIndex >= GetLength()) AfxThrowInvalidArgException();
  m_str[static_cast<size_t>(nIndex)] = ch;
}

void CString::SetString(LPCTSTR pch, int nLength) {
  // A null pch is accepted with length 0; the next line then builds from "" and never reads pch.
  if (nLength < 0 || (pch == NULL && nLength > 0)) AfxThrowInvalidArgException();
  m_str.assign(std::string(nLength == 0 ? "" : pch, static_cast<size_t>(nLength)));
}

void CString::Append(LPCTSTR pch, int nLength) {
  if (nLength < 0 || (pch == NULL && nLength > 0)) AfxThrowInvalidArgException();
  // The temporary keeps the source bytes alive if pch points into m_str and the append reallocates
  // it.
  if (nLength > 0) m_str.append(std::string(pch, static_cast<size_t>(nLength)));
}

CString CString::Left(int nCount) const {
  size_t n = Clamp(nCount, m_str.size());
  return CString(m_str.data(), static_cast<int>(n));
}

CString CString::Right(int nCount) const {
  size_t n = Clamp(nCount, m_str.size());
  // Starts n bytes before the end: Right(2) of "hello" starts at 5 - 2 = 3 and gives "lo".
  return CString(m_str.data() + m_str.size() - n, static_cast<int>(n));
}

// The full length is always enough as a count, as the other Mid cuts it to what follows nFirst.
CString CString::Mid(int nFirst) const { return Mid(nFirst, GetLength()); }

CString CString::Mid(int nFirst, int nCount) const {
  size_t first = Clamp(nFirst, m_str.size());
  // Clamped against the rest after first, not the whole size: Mid(1, 10) of "abc" has first 1 and
  // n 2, giving "bc".
  size_t n = Clamp(nCount, m_str.size() - first);
  return CString(m_str.data() + first, static_cast<int>(n));
}

CString CString::SpanIncluding(LPCTSTR lpszCharSet) const {
  // No match means every byte is in the set, so the whole string is returned. A null or empty set
  // matches nothing and gives an empty result.
  size_t n = m_str.find_first_not_of(lpszCharSet == NULL ? "" : lpszCharSet);
  return Left(n == std::string::npos ? GetLength() : static_cast<int>(n));
}

CString CString::SpanExcluding(LPCTSTR lpszCharSet) const {
  // The reverse of SpanIncluding: with a null or empty set no byte stops the span and the whole
  // string comes back.
  size_t n = m_str.find_first_of(lpszCharSet == NULL ? "" : lpszCharSet);
  return Left(n == std::string::npos ? GetLength() : static_cast<int>(n));
}

// Start with iStart 0 and repeat until it is -1. For "a,,b" and ",", the first call returns "a"
// and sets iStart to 2; the second skips the comma there, returns "b" and sets 5; the third finds
// 5 past the length 4 and sets -1. Empty tokens are therefore never returned.
CString CString::Tokenize(LPCTSTR pszTokens, int& iStart) const {
  if (iStart < 0 || iStart >= GetLength()) {
    iStart = -1;
    return CString();
  }
  const char* set = pszTokens == NULL ? "" : pszTokens;
  size_t first = m_str.find_first_not_of(set, static_cast<size_t>(iStart));
  if (first == std::string::npos) {
    iStart = -1;
    return CString();
  }
  size_t last = m_str.find_first_of(set, first);
  if (last == std::string::npos) last = m_str.size();
  // Steps over the delimiter that ended the token. After a last token this is one past the length,
  // which the check at the top catches on the next call.
  iStart = static_cast<int>(last) + 1;
  return CString(m_str.data() + first, static_cast<int>(last - first));
}

int CString::Find(TCHAR ch, int nStart) const {
  if (nStart < 0 || nStart >= GetLength()) return -1;
  size_t i = m_str.find(ch, static_cast<size_t>(nStart));
  return i == std::string::npos ? -1 : static_cast<int>(i);
}

int CString::Find(LPCTSTR pszSub, int nStart) const {
  // Unlike the search for a single character, nStart may equal the length, where an empty pszSub
  // still matches.
  if (pszSub == NULL || nStart < 0 || nStart > GetLength()) return -1;
  size_t i = m_str.find(pszSub, static_cast<size_t>(nStart));
  return i == std::string::npos ? -1 : static_cast<int>(i);
}

int CString::ReverseFind(TCHAR ch) const {
  size_t i = m_str.rfind(ch);
  return i == std::string::npos ? -1 : static_cast<int>(i);
}

int CString::FindOneOf(LPCTSTR lpszCharSet) const {
  if (lpszCharSet == NULL) return -1;
  size_t i = m_str.find_first_of(lpszCharSet);
  return i == std::string::npos ? -1 : static_cast<int>(i);
}

int CString::Replace(TCHAR chOld, TCHAR chNew) {
  int count = 0;
  for (char& c : m_str) {
    if (c == chOld) {
      c = chNew;
      ++count;
    }
  }
  return count;
}

// Works from left to right without overlaps and does not search the inserted text again: replacing
// "aa" by "b" in "aaa" gives "ba" and returns 1. A null or empty pszOld changes nothing; a null
// pszNew deletes the matches.
int CString::Replace(LPCTSTR pszOld, LPCTSTR pszNew) {
  size_t nOld = Length(pszOld);
  if (nOld == 0) return 0;
  // Either argument may point into this string.
  const std::string from(pszOld, nOld);
  const std::string to(pszNew == NULL ? "" : pszNew);
  std::string out;
  int count = 0;
  size_t pos = 0;
  for (size_t hit; (hit = m_str.find(from, pos)) != std::string::npos; pos = hit + nOld) {
    out.append(m_str, pos, hit - pos).append(to);
    ++count;
  }
  if (count > 0) {
    // Adds the tail after the last match; with no match the string is left untouched.
    out.append(m_str, pos, std::string::npos);
    m_str.swap(out);
  }
  return count;
}

int CString::Remove(TCHAR ch) {
  size_t before = m_str.size();
  m_str.erase(std::remove(m_str.begin(), m_str.end(), ch), m_str.end());
  return static_cast<int>(before - m_str.size());
}

int CString::Insert(int nIndex, TCHAR ch) {
  m_str.insert(Clamp(nIndex, m_str.size()), 1, ch);
  return GetLength();
}

int CString::Insert(int nIndex, LPCTSTR psz) {
  if (psz != NULL) m_str.insert(Clamp(nIndex, m_str.size()), std::string(psz));
  return GetLength();
}

int CString::Delete(int nIndex, int nCount) {
  size_t first = Clamp(nIndex, m_str.size());
  // The count is limited to the bytes after first, so Delete(3, 10) on "hello" leaves "hel", and a
  // negative count deletes nothing.
  m_str.erase(first, Clamp(nCount, m_str.size() - first));
  return GetLength();
}

CString& CString::MakeUpper() {
  std::transform(m_str.begin(), m_str.end(), m_str.begin(), AsciiUpper);
  return *this;
}

CString& CString::MakeLower() {
  std::transform(m_str.begin(), m_str.end(), m_str.begin(), AsciiLower);
  return *this;
}

CString& CString::MakeReverse() {
  std::reverse(m_str.begin(), m_str.end());
  return *this;
}

// Trimming the right end first leaves fewer bytes for TrimLeft to move down.
CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::Trim(TCHAR chTarget) { return TrimRight(chTarget).TrimLeft(chTarget); }
CString& CString::Trim(LPCTSTR pszTargets) { return TrimRight(pszTargets).TrimLeft(pszTargets); }

CString& CString::TrimLeft() { return TrimLeft(kWhiteSpace); }

CString& CString::TrimLeft(TCHAR chTarget) {
  // When every byte is chTarget the search gives npos, which min turns into the size, so the
  // string is emptied.
  m_str.erase(0, std::min(m_str.find_first_not_of(chTarget), m_str.size()));
  return *this;
}

CString& CString::TrimLeft(LPCTSTR pszTargets) {
  if (Length(pszTargets) == 0) return *this;
  m_str.erase(0, std::min(m_str.find_first_not_of(pszTargets), m_str.size()));
  return *this;
}

CString& CString::TrimRight() { return TrimRight(kWhiteSpace); }

CString& CString::TrimRight(TCHAR chTarget) {
  size_t last = m_str.find_last_not_of(chTarget);
  // last is the final byte to keep, so erasing starts one after it; npos means that nothing is
  // kept.
  m_str.erase(last == std::string::npos ? 0 : last + 1);
  return *this;
}

CString& CString::TrimRight(LPCTSTR pszTargets) {
  if (Length(pszTargets) == 0) return *this;
  size_t last = m_str.find_last_not_of(pszTargets);
  m_str.erase(last == std::string::npos ? 0 : last + 1);
  return *this;
}

void CString::Format(LPCTSTR pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  FormatV(pszFormat, args);
  va_end(args);
}

void CString::FormatV(LPCTSTR pszFormat, va_list args) {
  // An argument may be this string's own text: format into a fresh string.
  CString result;
  // If formatting throws, this string still has its old text, since the swap comes afterwards.
  result.AppendFormatV(pszFormat, args);
  m_str.swap(result.m_str);
}

void CString::AppendFormat(LPCTSTR pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  AppendFormatV(pszFormat, args);
  va_end(args);
}

void CString::AppendFormatV(LPCTSTR pszFormat, va_list args) {
  if (pszFormat == NULL) AfxThrowInvalidArgException();
  char small[256];
  va_list copy;
  // vsnprintf uses up the va_list it is given, so each of the two passes works on its own copy of
  // args.
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, pszFormat, copy);
  va_end(copy);
  if (n < 0) AfxThrowInvalidArgException();
  // n leaves out the terminating zero, so at most 255 characters fit in small; a result of 256
  // takes the second pass with 257 bytes.
  if (static_cast<size_t>(n) < sizeof small) {
    m_str.append(small, static_cast<size_t>(n));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  va_copy(copy, args);
  std::vsnprintf(&big[0], big.size(), pszFormat, copy);
  va_end(copy);
  big.resize(static_cast<size_t>(n));
  // Appended only once formatting is complete, because an argument may point at this string's own
  // text.
  m_str.append(big);
}

LPTSTR CString::GetBuffer(int nMinBufLength) {
  // Growing changes the length at once and fills with zeros: after GetBuffer(10) on "abc" the
  // length is 10 until ReleaseBuffer, which finds 3 again if nothing was written.
  if (nMinBufLength > GetLength()) m_str.resize(static_cast<size_t>(nMinBufLength));
  return &m_str[0];
}

LPTSTR CString::GetBufferSetLength(int nNewLength) {
  if (nNewLength < 0) AfxThrowInvalidArgException();
  m_str.resize(static_cast<size_t>(nNewLength));
  return &m_str[0];
}

void CString::ReleaseBuffer(int nNewLength) {
  if (nNewLength < 0) {
    m_str.resize(std::strlen(m_str.c_str()));
  } else {
    // The buffer handed out has only size() bytes, so a longer result is refused rather than
    // extended.
    if (static_cast<size_t>(nNewLength) > m_str.size()) AfxThrowInvalidArgException();
    m_str.resize(static_cast<size_t>(nNewLength));
  }
}

int CString::Compare(const char* a, size_t na, const char* b, size_t nb) {
  int r = std::memcmp(a, b, std::min(na, nb));
  if (r != 0) return r < 0 ? -1 : 1;
  // With equal common bytes the shorter string sorts first: "ab" against "abc" gives -1.
  return na < nb ? -1 : (na > nb ? 1 : 0);
}

int CString::CompareNoCase(const char* a, size_t na, const char* b, size_t nb) {
  for (size_t i = 0, n = std::min(na, nb); i < n; ++i) {
    // Folding to lower case affects the order against the signs between 'Z' and 'a': "A" sorts
    // after "_" here but before it in Compare.
    auto ca = static_cast<unsigned char>(AsciiLower(a[i]));
    auto cb = static_cast<unsigned char>(AsciiLower(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return na < nb ? -1 : (na > nb ? 1 : 0);
}

int CString::Compare(LPCTSTR psz) const {
  // A null psz compares as the empty string. psz ends at its first zero byte, whereas this string
  // counts with its full length.
  return Compare(m_str.data(), m_str.size(), psz == NULL ? "" : psz, Length(psz));
}

int CString::Compare(const CString& str) const {
  return Compare(m_str.data(), m_str.size(), str.m_str.data(), str.m_str.size());
}

int CString::CompareNoCase(LPCTSTR psz) const {
  return CompareNoCase(m_str.data(), m_str.size(), psz == NULL ? "" : psz, Length(psz));
}

int CString::CompareNoCase(const CString& str) const {
  return CompareNoCase(m_str.data(), m_str.size(), str.m_str.data(), str.m_str.size());
}

int CString::Collate(LPCTSTR psz) const {
  // strcoll stops at the first zero byte on both sides, so text after one does not take part.
  return std::strcoll(m_str.c_str(), psz == NULL ? "" : psz);
}

CString& CString::operator+=(const CString& str) {
  m_str.append(str.m_str);
  return *this;
}

CString& CString::operator+=(LPCTSTR psz) {
  if (psz != NULL) m_str.append(std::string(psz));
  return *this;
}

CString& CString::operator+=(TCHAR ch) {
  m_str.push_back(ch);
  return *this;
}

CString operator+(const CString& a, const CString& b) {
  CString r(a);
  r += b;
  return r;
}

CString operator+(const CString& a, LPCTSTR b) {
  CString r(a);
  r += b;
  return r;
}

CString operator+(LPCTSTR a, const CString& b) {
  CString r(a);
  r += b;
  return r;
}

CString operator+(const CString& a, TCHAR b) {
  CString r(a);
  r += b;
  return r;
}

CString operator+(TCHAR a, const CString& b) {
  CString r(a);
  r += b;
  return r;
}
