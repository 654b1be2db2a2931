/*
 * Resolves the server's name and tries the addresses found, in the resolver's order, until one
 * accepts a TCP connection. Each attempt uses a non-blocking socket, waits for the outcome up to a
 * limit and closes the socket again, sending no data. The clock starts after the name lookup, so
 * the result covers connecting alone.
 */
#include "Reachability.h"

#include <chrono>
#include <cstring>

#include "tools/common/ServerAddress.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace qkcmd {
namespace {

#if defined(_WIN32)
using Socket = SOCKET;
const Socket kNoSocket = INVALID_SOCKET;
void CloseSocket(Socket s) { closesocket(s); }
#else
using Socket = int;
const Socket kNoSocket = -1;
void CloseSocket(Socket s) { close(s); }
#endif

// Connects with a deadline, so that an address that swallows packets does
// not keep qkcmd waiting.
bool ConnectWithin(const addrinfo* ai, int timeoutMs) {
  Socket s = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
  if (s == kNoSocket) return false;
#if defined(_WIN32)
  u_long nonBlocking = 1;
  ioctlsocket(s, FIONBIO, &nonBlocking);
  int rc = connect(s, ai->ai_addr, static_cast<int>(ai->ai_addrlen));
  bool ok = rc == 0;
  if (!ok && WSAGetLastError() == WSAEWOULDBLOCK) {
    // Winsock reports a failed connect in the third set; without it a refusal would go unnoticed
    // until the time ran out.
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    // 2500 ms becomes 2 s and 500000 microseconds.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ok = select(0, nullptr, &writable, &failed, &tv) > 0 && FD_ISSET(s, &writable);
  }
#else
  fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
  int rc = connect(s, ai->ai_addr, ai->ai_addrlen);
  bool ok = rc == 0;
  if (!ok && errno == EINPROGRESS) {
    pollfd pfd{s, POLLOUT, 0};
    // A refused connection also ends the wait, so SO_ERROR has to tell whether the connect
    // succeeded.
    if (poll(&pfd, 1, timeoutMs) == 1) {
      int err = 0;
      socklen_t len = sizeof err;
      ok = getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
#endif
  CloseSocket(s);
  return ok;
}

}  // namespace

double ConnectTimeMs(const std::string& server, std::string& reason) {
  qktools::ServerAddress address;
  if (!qktools::ParseServerAddress(server, address, reason)) return -1;
  const std::string port = std::to_string(address.port);
#if defined(_WIN32)
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
#endif
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(address.host.c_str(), port.c_str(), &hints, &list) != 0 || !list) {
    reason = "unknown host " + address.host;
    return -1;
  }
  bool ok = false;
  const auto start = std::chrono::steady_clock::now();
  // The limit holds for each address: two that do not answer take about 6 s, and the time spent on
  // them counts in the result if a third accepts.
  for (const addrinfo* ai = list; ai && !ok; ai = ai->ai_next) ok = ConnectWithin(ai, 3000);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  freeaddrinfo(list);
  if (!ok) {
    reason = "no connection to port " + port + " of " + address.host;
    return -1;
  }
  return took.count();
}

}  // namespace qkcmd
