/*
 * Finds this process's sockets by address, by walking its descriptor table in /proc and asking the
 * kernel for each one's local and remote ends. Descriptors that are not sockets, or have closed
 * meanwhile, fail those queries and are passed over.
 */
#include "tools/qkcmd-server/Sockets.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace qkserver {
namespace {

// The numeric host and port of `addr`; false when it has none.
bool Numeric(const sockaddr_storage& addr, socklen_t len, std::string* host, int* port) {
  char hostText[NI_MAXHOST], portText[NI_MAXSERV];
  // The numeric flags keep this from making name lookups.
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&addr), len, hostText, sizeof hostText,
                    portText, sizeof portText, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return false;
  }
  if (host) *host = hostText;
  *port = std::atoi(portText);
  return true;
}

}  // namespace

int LocalPort(int fd) {
  sockaddr_storage local{};
  socklen_t len = sizeof local;
  int port = -1;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 ||
      !Numeric(local, len, nullptr, &port)) {
    return -1;
  }
  return port;
}

std::vector<int> OpenDescriptors() {
  std::vector<int> fds;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    fds.push_back(std::atoi(it->path().filename().c_str()));
  }
  // Sorting through reverse iterators gives descending order: 3, 7, 5 becomes 7, 5, 3.
  std::sort(fds.rbegin(), fds.rend());
  return fds;
}

Peer PeerOf(int fd) {
  Peer peer;
  sockaddr_storage remote{};
  socklen_t len = sizeof remote;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &len) != 0 ||
      !Numeric(remote, len, &peer.addr, &peer.port)) {
    // A fresh Peer, so that a failure reports port -1 and no address.
    return Peer();
  }
  return peer;
}

std::vector<Connection> ConnectionsOn(int localPort) {
  std::vector<Connection> found;
  for (const int fd : OpenDescriptors()) {
    if (LocalPort(fd) != localPort) continue;
    Peer peer = PeerOf(fd);
    // The listening socket shares the local port but has no peer, so this test leaves it out.
    if (peer.port >= 0) found.push_back(Connection{fd, peer});
  }
  return found;
}

int ConnectionSocket(int localPort, const Peer& peer) {
  for (const Connection& c : ConnectionsOn(localPort)) {
    if (c.peer == peer) return c.fd;
  }
  return -1;
}

}  // namespace qkserver
