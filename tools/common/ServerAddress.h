// The server as qkcmd takes it, HOST[:PORT][/PREFIX], split with the URL
// parser of the platform (libcurl's on Linux, WinInet's on Windows), so
// that a bracketed IPv6 address keeps its colons.
#ifndef QKTOOLS_SERVERADDRESS_H_
#define QKTOOLS_SERVERADDRESS_H_

#include <string>

namespace qktools {

struct ServerAddress {
  std::string host;  // without brackets: "::1", "example.com"
  int port = 80;
  std::string prefix;  // "" or "/path"
};

// False with a one-line reason for text that is not HOST[:PORT][/PREFIX]
// (a scheme such as http:// included).
bool ParseServerAddress(const std::string& text, ServerAddress& address, std::string& error);

}  // namespace qktools

#endif  // QKTOOLS_SERVERADDRESS_H_
