// The server as qkcmd takes it, [http://|https://]HOST[:PORT][/PREFIX], split with the URL
// parser of the platform (libcurl's on Linux, WinInet's on Windows), so
// that a bracketed IPv6 address keeps its colons.
#ifndef QKTOOLS_SERVERADDRESS_H_
#define QKTOOLS_SERVERADDRESS_H_

#include <string>

namespace qktools {

struct ServerAddress {
  std::string host;  // without brackets: "::1", "example.com"
  int port = 80;
  std::string prefix;  // "" or "/path", without a trailing '/'
  // https, or no scheme and port 443: the library's rule for TLS.
  bool secure = false;
};

// False with a one-line reason for text that is not
// [http://|https://]HOST[:PORT][/PREFIX] (another scheme included).
bool ParseServerAddress(const std::string& text, ServerAddress& address, std::string& error);

}  // namespace qktools

#endif  // QKTOOLS_SERVERADDRESS_H_
