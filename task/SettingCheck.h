// Checks on the settings that end up in request lines and headers, so that
// no value from the host can forge another line or another request.
#ifndef ZAZ_TASK_SETTINGCHECK_H_
#define ZAZ_TASK_SETTINGCHECK_H_

#include "ZAZadIve.h"

namespace DORevEdo {

// TRUE when the value holds a CR, LF or NUL byte anywhere in its length.
BOOL HasLineBreakOrNul(const CString& strValue);

// TRUE for a value that may stand in a header as it is: no control
// character (below 0x20, or 0x7F) and no space. Empty is fine.
BOOL IsCookieValue(const CString& strCookie);

// TRUE for [http://|https://]host[:port][/prefix][/]: a host name or IPv4 address made of
// letters, digits, '-', '.' and '_', or an IPv6 literal in brackets,
// optionally followed by ':' and a port of 1 to 65535, then optionally a
// path prefix of segments, each '/' and one or more of the URL's unreserved
// characters (letters, digits, '-', '.', '_', '~'), none "." or "..". One
// trailing '/' is dropped. No other scheme, no user, query, blank or empty
// segment.
BOOL IsServerAddress(const CString& strServer);

}  // namespace DORevEdo

#endif  // ZAZ_TASK_SETTINGCHECK_H_
