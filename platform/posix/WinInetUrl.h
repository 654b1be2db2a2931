// URL text helpers shared by the WinInet layer's entry points.
#ifndef ZAZ_POSIX_WININET_URL_H_
#define ZAZ_POSIX_WININET_URL_H_

#include <wininet.h>

#include <string>

namespace zaz_wininet {

// The canonical form of `url` under the ICU_* `flags`, as
// InternetCanonicalizeUrlA documents it.
std::string CanonicalizeUrl(const std::string& url, DWORD flags);

// A request target that can stand on the request line as it is: blanks,
// controls and bytes from 0x7F up escaped, the # part dropped, a leading /
// added where missing.
std::string RequestTarget(const char* object);

// Whether `host` can name a server in a URL without changing its meaning.
bool IsUsableHost(const std::string& host);

}  // namespace zaz_wininet

#endif  // ZAZ_POSIX_WININET_URL_H_
