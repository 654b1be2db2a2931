// The server setting as the host gives it, [http://|https://]host[:port][/prefix],
// and the base URL that requests are built on.
#ifndef ZAZ_TASK_SERVERSETTING_H_
#define ZAZ_TASK_SERVERSETTING_H_

#include "ZAZadIve.h"

namespace DORevEdo {

// The setting without its scheme ("http://" or "https://", in any case) and
// without one trailing '/'; *pnScheme is 0 without a scheme, 1 for http and
// 2 for https.
CString StripServerScheme(const CString& strServer, int* pnScheme);

// "http://host[:port][/prefix]" or "https://...", no trailing '/'. TLS when
// the scheme says https, and without a scheme when the port is 443, so that
// settings stored before schemes were accepted keep their meaning. A
// bracketed address always gets its port written out: WinInet takes
// "[::1]" without one for a host named "[:".
CString ServerBaseUrl(const CString& strServer);

}  // namespace DORevEdo

#endif  // ZAZ_TASK_SERVERSETTING_H_
