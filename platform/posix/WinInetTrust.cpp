#include "WinInetTrust.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "AnnotatedMutex.h"

namespace zaz_wininet {
namespace {

// X509_V_ERR_CERT_NOT_YET_VALID and X509_V_ERR_CERT_HAS_EXPIRED, without
// OpenSSL's headers.
const long kCertNotYetValid = 9;
const long kCertHasExpired = 10;
// X509_V_ERR_HOSTNAME_MISMATCH, _EMAIL_MISMATCH and _IP_ADDRESS_MISMATCH.
const long kHostnameMismatch = 62;
const long kIpAddressMismatch = 64;
// What libcurl records when its own check of the name fails after OpenSSL
// accepted the chain (X509_V_ERR_UNSPECIFIED).
const long kNameCheckedByCurl = 1;

// The file that ZazInternetSetCaFile names; empty while it names none.
struct CaFile {
  zaz_posix::Mutex mutex;
  std::string path ZAZ_GUARDED_BY(mutex);
};

CaFile& CaFileSetting() {
  static CaFile setting;
  return setting;
}

}  // namespace

std::string ExtraCaFile() {
  {
    CaFile& setting = CaFileSetting();
    zaz_posix::MutexLock guard(setting.mutex);
    if (!setting.path.empty()) return setting.path;
  }
  const char* env = getenv("SSL_CERT_FILE");
  return env != nullptr ? std::string(env) : std::string();
}

DWORD VerificationError(CURL* easy) {
  long result = 0;
  if (curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &result) != CURLE_OK) {
    return ERROR_INTERNET_INVALID_CA;
  }
  if (result == kCertNotYetValid || result == kCertHasExpired) {
    return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
  }
  if (result == 0 || result == kNameCheckedByCurl ||
      (result >= kHostnameMismatch && result <= kIpAddressMismatch)) {
    return ERROR_INTERNET_SEC_CERT_CN_INVALID;
  }
  return ERROR_INTERNET_INVALID_CA;
}

}  // namespace zaz_wininet

BOOL WINAPI ZazInternetSetCaFile(LPCSTR lpszPemFile) {
  std::string path = lpszPemFile != nullptr ? lpszPemFile : "";
  if (!path.empty()) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return FALSE;
    }
    fclose(file);
  }
  zaz_wininet::CaFile& setting = zaz_wininet::CaFileSetting();
  zaz_posix::MutexLock guard(setting.mutex);
  setting.path = path;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
