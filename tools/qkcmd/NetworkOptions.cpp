/*
 * Gets the proxy password from a file or the environment, then hands the CA file and the proxy
 * login to the library. Each function stops at its first failure and leaves the reason in error.
 */
#include "NetworkOptions.h"

#include <cstdlib>
#include <fstream>

#include "ZAZadIve_c.h"

namespace qkcmd {

bool ResolveProxyPassword(NetworkOptions& network, std::string& error) {
  if (network.proxyUser.empty() && !network.passwordFile.empty()) {
    error = "--proxy-password-file needs --proxy-user USER";
    return false;
  }
  // A named file wins over $QKCMD_PROXY_PASSWORD, which is not consulted even when the file's
  // first line is empty.
  if (!network.passwordFile.empty()) {
    std::ifstream in(network.passwordFile, std::ios::binary);
    if (!in) {
      error = "cannot read the proxy password file " + network.passwordFile;
      return false;
    }
    std::getline(in, network.proxyPassword);
    // The file is read in binary mode, so the line "pw\r\n" comes out of getline as "pw\r";
    // without this loop the '\r' would become part of the password.
    while (!network.proxyPassword.empty() &&
           (network.proxyPassword.back() == '\r' || network.proxyPassword.back() == '\n')) {
      network.proxyPassword.pop_back();
    }
  } else if (const char* env = std::getenv("QKCMD_PROXY_PASSWORD")) {
    network.proxyPassword = env;
  }
  return true;
}

bool ApplyNetworkOptions(const NetworkOptions& network, std::string& error) {
  if (!network.caFile.empty()) {
    const int rc = zaz_set_ca_file(network.caFile.c_str());
    if (rc == ZAZ_E_REFUSED) {
      error = "--cacert is for Linux; under Windows add the CA to the system's store";
      return false;
    }
    if (rc != ZAZ_OK) {
      error = "cannot read the CA file " + network.caFile;
      return false;
    }
  }
  // A password without a user, as the environment may supply, is not passed on.
  if (!network.proxyUser.empty() &&
      zaz_set_proxy_credentials(network.proxyUser.c_str(), network.proxyPassword.c_str()) !=
          ZAZ_OK) {
    error = "the library refused the proxy credentials";
    return false;
  }
  return true;
}

}  // namespace qkcmd
