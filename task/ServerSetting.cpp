/*
 * Splits a server setting into scheme, authority and path prefix and joins them again as a base
 * URL. StripServerScheme does the first cut and reports the scheme as a number, from which
 * ServerBaseUrl chooses between TLS and plain HTTP.
 */
#include "task/ServerSetting.h"

#include <cctype>

namespace DORevEdo {

namespace {

// pszPrefix must be lower case, since only p is folded. A shorter p fails at its own terminator,
// so nothing is read past it.
bool HasPrefixNoCase(const char* p, const char* pszPrefix) {
  for (; *pszPrefix != '\0'; ++p, ++pszPrefix) {
    if (std::tolower(static_cast<unsigned char>(*p)) != *pszPrefix) return false;
  }
  return true;
}

}  // namespace

CString StripServerScheme(const CString& strServer, int* pnScheme) {
  const char* p = strServer;
  int nScheme = 0;
  if (HasPrefixNoCase(p, "http://")) {
    nScheme = 1;
    p += 7;
  } else if (HasPrefixNoCase(p, "https://")) {
    nScheme = 2;
    p += 8;
  }
  CString strRest(p, strServer.GetLength() - static_cast<int>(p - strServer.GetString()));
  const int n = strRest.GetLength();
  // "host/" becomes "host", but "host//" and a lone "/" stay whole, so IsServerAddress still sees
  // and refuses them.
  if (n > 1 && strRest[n - 1] == '/' && strRest[n - 2] != '/') strRest = strRest.Left(n - 1);
  if (pnScheme != nullptr) *pnScheme = nScheme;
  return strRest;
}

CString ServerBaseUrl(const CString& strServer) {
  int nScheme = 0;
  const CString strRest = StripServerScheme(strServer, &nScheme);
  const int nSlash = strRest.Find('/');
  const CString strAuthority = nSlash < 0 ? strRest : strRest.Left(nSlash);
  const CString strPrefix = nSlash < 0 ? CString() : strRest.Mid(nSlash);
  const int nBracket = strAuthority.ReverseFind(']');
  const int nColon = strAuthority.ReverseFind(':');
  // Colons before the ']' belong to the address: "[::1]" has its last colon at 2 and the bracket
  // at 4, so no port; in "[::1]:443" the colon at 5 counts.
  const bool bHasPort = nColon >= 0 && nColon > nBracket;
  const CString strPort = bHasPort ? strAuthority.Mid(nColon + 1) : CString();
  const bool bSecure = nScheme == 2 || (nScheme == 0 && strPort == "443");
  CString strUrl = bSecure ? "https://" : "http://";
  strUrl += strAuthority;
  if (!bHasPort && nBracket >= 0) strUrl += bSecure ? ":443" : ":80";
  strUrl += strPrefix;
  return strUrl;
}

}  // namespace DORevEdo
