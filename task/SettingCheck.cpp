/*
 * Validates setting values by scanning their characters, without changing them. IsServerAddress
 * works from left to right with one index: host or bracketed literal, then port, then path prefix,
 * each part starting where the one before stopped. It strips the scheme with the same function
 * that ServerBaseUrl uses, so both see the same remainder.
 */
#include "task/SettingCheck.h"

#include "task/ServerSetting.h"

namespace DORevEdo {

namespace {

bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

bool IsIpv6Char(char c) {
  return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' ||
         c == '.';
}

// The limit of five digits keeps nPort at 99999 or less, so it cannot overflow. "65536" and "0"
// fail on the range, "" on the length.
bool IsPort(const char* p, int n) {
  if (n < 1 || n > 5) return false;
  long nPort = 0;
  for (int i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    nPort = nPort * 10 + (p[i] - '0');
  }
  return nPort >= 1 && nPort <= 65535;
}

bool IsUnreservedChar(char c) { return IsHostChar(c) || c == '~'; }

// "/seg/seg": a dot segment would be folded away by URL canonicalisation,
// so the request would reach another path than the one given.
bool IsPathPrefix(const char* p, int n) {
  // Each round takes one '/' and the unreserved characters after it. A foreign character ends the
  // run and then fails where a '/' is due, as the '?' in "/a?b" does. An empty prefix passes.
  int i = 0;
  while (i < n) {
    if (p[i] != '/') return false;
    const int nStart = ++i;
    while (i < n && IsUnreservedChar(p[i])) ++i;
    const int nLen = i - nStart;
    if (nLen == 0) return false;
    if (p[nStart] == '.' && (nLen == 1 || (nLen == 2 && p[nStart + 1] == '.'))) return false;
  }
  return true;
}

}  // namespace

BOOL HasLineBreakOrNul(const CString& strValue) {
  const char* p = strValue;
  const int n = strValue.GetLength();
  // Bounded by the length, not the terminator, or an embedded NUL would end the scan unseen.
  for (int i = 0; i < n; ++i) {
    if (p[i] == '\r' || p[i] == '\n' || p[i] == '\0') return TRUE;
  }
  return FALSE;
}

BOOL IsCookieValue(const CString& strCookie) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(static_cast<LPCSTR>(strCookie));
  const int n = strCookie.GetLength();
  for (int i = 0; i < n; ++i) {
    // The bytes are compared as unsigned, so those from 0x80 up pass; as signed chars they would
    // be negative and count as below the blank.
    if (p[i] <= ' ' || p[i] == 0x7F) return FALSE;
  }
  return TRUE;
}

BOOL IsServerAddress(const CString& strServer) {
  const CString strAddress = StripServerScheme(strServer, nullptr);
  const char* p = strAddress;
  const int n = strAddress.GetLength();
  int i = 0;
  if (n > 0 && p[0] == '[') {
    i = 1;
    while (i < n && IsIpv6Char(p[i])) ++i;
    // i == 1 means empty brackets, i >= n a literal that is never closed.
    if (i == 1 || i >= n || p[i] != ']') return FALSE;
    ++i;
  } else {
    while (i < n && IsHostChar(p[i])) ++i;
    if (i == 0) return FALSE;
  }
  if (i < n && p[i] == ':') {
    const int nPortStart = ++i;
    while (i < n && p[i] != '/') ++i;
    // Everything up to the next '/' has to be the port, so "host:" fails with length 0 and
    // "host:80x" on its last character.
    if (!IsPort(p + nPortStart, i - nPortStart)) return FALSE;
  }
  return IsPathPrefix(p + i, n - i) ? TRUE : FALSE;
}

}  // namespace DORevEdo
