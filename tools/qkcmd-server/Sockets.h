#ifndef ZAZ_TOOLS_QKCMD_SERVER_SOCKETS_H_
#define ZAZ_TOOLS_QKCMD_SERVER_SOCKETS_H_

#include <string>
#include <vector>

namespace qkserver {

// The far end of a connection, numeric, as httplib reports it.
struct Peer {
  std::string addr;
  int port = -1;

  bool operator==(const Peer& other) const { return port == other.port && addr == other.addr; }
};

struct Connection {
  int fd = -1;
  Peer peer;
};

// The open connections of this process whose local port is `localPort`:
// httplib hands its handlers and workers no socket, so they are found by
// their addresses.
std::vector<Connection> ConnectionsOn(int localPort);

// The open descriptors of this process, the newest numbers first.
std::vector<int> OpenDescriptors();

// The local port of socket `fd`; -1 when it has none.
int LocalPort(int fd);

// The socket of the connection between our `localPort` and `peer`, or -1.
int ConnectionSocket(int localPort, const Peer& peer);

// The peer of socket `fd`; port -1 when it has none.
Peer PeerOf(int fd);

}  // namespace qkserver

#endif  // ZAZ_TOOLS_QKCMD_SERVER_SOCKETS_H_
