#include "tools/common/ServerAddress.h"

#include <cctype>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#include <wininet.h>
#else
#include <curl/curl.h>
#endif

namespace qktools {
namespace {

bool ParsePort(const std::string& text, int& port) {
  // The limit of five digits keeps atoi in range: it sees 99999 at most, which the range test then
  // refuses.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  port = std::atoi(text.c_str());
  return port >= 1 && port <= 65535;
}

// The port as written: the URL parsers would take "host:" or "host:0"
// without a word.
bool SplitPort(const std::string& authority, std::string& port) {
  size_t close = authority.rfind(']');
  size_t colon = authority.rfind(':');
  // In "[::1]" the last colon stands before the bracket, so it belongs to the address and there is
  // no port; "[::1]:8080" gives "8080".
  if (colon == std::string::npos || (close != std::string::npos && colon < close)) return false;
  port = authority.substr(colon + 1);
  return true;
}

std::string StripBrackets(const std::string& host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    return host.substr(1, host.size() - 2);
  return host;
}

#if defined(_WIN32)
bool SplitUrl(const std::string& url, std::string& host, std::string& path) {
  char hostBuf[256] = {};
  char pathBuf[2048] = {};
  URL_COMPONENTSA parts{};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = hostBuf;
  parts.dwHostNameLength = sizeof hostBuf;
  parts.lpszUrlPath = pathBuf;
  parts.dwUrlPathLength = sizeof pathBuf;
  if (!InternetCrackUrlA(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return false;
  // The call has replaced each buffer size with the number of characters it wrote.
  host.assign(hostBuf, parts.dwHostNameLength);
  path.assign(pathBuf, parts.dwUrlPathLength);
  return !host.empty();
}
#else
bool SplitUrl(const std::string& url, std::string& host, std::string& path) {
  CURLU* handle = curl_url();
  if (!handle) return false;
  bool ok = curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  char* part = nullptr;
  if (ok && curl_url_get(handle, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    host = part;
    curl_free(part);
    part = nullptr;
  } else {
    ok = false;
  }
  if (ok && curl_url_get(handle, CURLUPART_PATH, &part, 0) == CURLUE_OK) {
    path = part;
    curl_free(part);
  }
  // Reached on failure too, so the handle is released on each path after its creation.
  curl_url_cleanup(handle);
  return ok && !host.empty();
}
#endif

}  // namespace

bool ParseServerAddress(const std::string& given, ServerAddress& address, std::string& error) {
  const size_t schemeEnd = given.find("://");
  std::string scheme = schemeEnd == std::string::npos ? std::string() : given.substr(0, schemeEnd);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (schemeEnd != std::string::npos && scheme != "http" && scheme != "https") {
    error = "the server " + given + " has the scheme " + given.substr(0, schemeEnd) +
            "; give it as [http://|https://]HOST[:PORT][/PREFIX]";
    return false;
  }
  const std::string text = schemeEnd == std::string::npos ? given : given.substr(schemeEnd + 3);
  const size_t slash = text.find('/');
  const std::string authority = text.substr(0, slash);
  std::string portText;
  int port = scheme == "https" ? 443 : 80;
  if (SplitPort(authority, portText) && !ParsePort(portText, port)) {
    error = "the port of the server " + given + " is not a number from 1 to 65535";
    return false;
  }
  std::string host, path;
  // The port always written out: WinInet (in Wine at least) takes a
  // bracketed address without one for a host named "[:".
  const std::string url = "http://" + authority + (portText.empty() ? ":80" : "") +
                          (slash == std::string::npos ? std::string() : text.substr(slash));
  if (authority.empty() || !SplitUrl(url, host, path)) {
    error = "the server " + given + " is not [http://|https://]HOST[:PORT][/PREFIX]";
    return false;
  }
  address.host = StripBrackets(host);
  address.port = port;
  // One trailing '/' is dropped, as the library drops it.
  if (path.size() > 1 && path.back() == '/' && path[path.size() - 2] != '/') path.pop_back();
  address.prefix = path == "/" ? std::string() : path;
  address.secure = scheme == "https" || (scheme.empty() && port == 443);
  return true;
}

}  // namespace qktools
