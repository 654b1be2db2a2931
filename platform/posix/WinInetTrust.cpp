#include "WinInetTrust.h"

#include <stdio.h>
#include <stdlib.h>

#include <mutex>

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

std::mutex& CaFileLock() {
  static std::mutex lock;
  return lock;
}

// Guarded by CaFileLock().
std::string& CaFileSetting() {
  static std::string path;
  return path;
}

}  // namespace

std::string ExtraCaFile() {
  {
    std::lock_guard<std::mutex> guard(CaFileLock());
    if (!CaFileSetting().empty()) return CaFileSetting();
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
  std::lock_guard<std::mutex> guard(zaz_wininet::CaFileLock());
  zaz_wininet::CaFileSetting() = path;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
