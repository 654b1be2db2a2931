// qkcmd's trust and proxy options, and handing them to the library.
#ifndef QKCMD_NETWORKOPTIONS_H_
#define QKCMD_NETWORKOPTIONS_H_

#include <string>

namespace qkcmd {

struct NetworkOptions {
  std::string caFile;         // --cacert: trusted beside the system store (Linux)
  std::string proxyUser;      // --proxy-user
  std::string passwordFile;   // --proxy-password-file
  std::string proxyPassword;  // from the file or $QKCMD_PROXY_PASSWORD, never from argv
};

// Reads the proxy's password for a proxy user: the first line of the
// password file, else $QKCMD_PROXY_PASSWORD. False with a reason when
// the file cannot be read or a password comes without a user.
bool ResolveProxyPassword(NetworkOptions& network, std::string& error);

// Gives the library the trust file and the proxy's credentials. False
// with a reason when it refuses the file.
bool ApplyNetworkOptions(const NetworkOptions& network, std::string& error);

}  // namespace qkcmd

#endif  // QKCMD_NETWORKOPTIONS_H_
