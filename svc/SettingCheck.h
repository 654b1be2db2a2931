// Checks on the settings that end up in request lines and headers, so that
// no value from the host can forge another line.
#ifndef ZAZADIVE_SVC_SETTINGCHECK_H_
#define ZAZADIVE_SVC_SETTINGCHECK_H_

#include "ZAZadIve.h"

namespace DORevEdo {

// TRUE when the value holds a CR, LF or NUL byte anywhere in its length.
BOOL HasLineBreakOrNul(const CString& strValue);

// TRUE for host[:port]: a host name or IPv4 address made of letters, digits,
// '-', '.' and '_', or an IPv6 literal in brackets, optionally followed by
// ':' and a port of 1 to 65535. Nothing else (no scheme, path, user or blank).
BOOL IsServerAddress(const CString& strServer);

}  // namespace DORevEdo

#endif  // ZAZADIVE_SVC_SETTINGCHECK_H_
