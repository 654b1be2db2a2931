// Trust for TLS on Linux: which CA certificates a transfer trusts, and the
// WinInet code of a certificate that was not trusted.
#ifndef ZAZ_POSIX_WININETTRUST_H_
#define ZAZ_POSIX_WININETTRUST_H_

#include <curl/curl.h>
#include <wininet.h>

#include <string>

namespace zaz_wininet {

// The PEM file trusted beside the system's store: the one set with
// ZazInternetSetCaFile, else $SSL_CERT_FILE, else none.
std::string ExtraCaFile();

// The WinInet code of a failed verification, by what OpenSSL found:
// ERROR_INTERNET_SEC_CERT_DATE_INVALID for a certificate out of its dates,
// ERROR_INTERNET_SEC_CERT_CN_INVALID for one that does not name the host
// (found by OpenSSL, or by libcurl after a chain OpenSSL accepted), else
// ERROR_INTERNET_INVALID_CA.
DWORD VerificationError(CURL* easy);

}  // namespace zaz_wininet

#endif  // ZAZ_POSIX_WININETTRUST_H_
