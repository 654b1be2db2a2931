#include "Version.h"

#if !defined(_WIN32)
#include <curl/curl.h>
#endif

namespace qkcmd {
namespace {

const char* Target() {
#if defined(_WIN64)
  return "windows-x86_64";
#elif defined(_WIN32)
  return "windows-i686";
#elif defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#else
  return "linux";
#endif
}

// The library's transport makes its TLS connections: libcurl's backend on
// Linux, Windows' own under WinInet.
std::string TlsBackend() {
#if defined(_WIN32)
  return "schannel (WinInet)";
#else
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return info && info->ssl_version ? info->ssl_version : "none";
#endif
}

}  // namespace

std::string VersionText() {
  return std::string("qkcmd ") + ZAZ_VERSION + "\nlibrary " + ZAZ_VERSION + "\ntarget " + Target() +
         "\ninflater " + QKCMD_INFLATER + "\nTLS " + TlsBackend();
}

}  // namespace qkcmd
