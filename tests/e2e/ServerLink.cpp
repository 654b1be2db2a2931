/*
 * Turns questions about the reference server into one-line exchanges on its control port. The
 * constructor takes the addresses and that port from a file of key=value lines. After that each
 * query opens its own loopback connection through Control, sends one line, reads one line back and
 * parses it as a number, an "ok" or a list of fields. No connection is kept between calls. A
 * failed exchange gives "", which the callers turn into 0, false or an empty map, so a count of 0
 * can also mean that the server was not reached.
 */
#include "e2e/ServerLink.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
typedef SOCKET SocketFd;
#define ZAZ_CLOSE_SOCKET closesocket
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
typedef int SocketFd;
#define INVALID_SOCKET (-1)
#define ZAZ_CLOSE_SOCKET close
#endif

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

struct SocketRuntime {
  SocketRuntime() {
#if defined(_WIN32)
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
#endif
  }
};

// The local static runs the start-up once per process, on first use, even if several threads
// arrive together. Each function that opens a socket calls this first, as Winsock refuses calls
// made before WSAStartup.
void EnsureSockets() { static SocketRuntime runtime; }

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<unsigned short>(port));
  return addr;
}

int PortOf(const std::string& address) {
  const size_t colon = address.rfind(':');
  return colon == std::string::npos ? 0 : std::atoi(address.c_str() + colon + 1);
}

}  // namespace

ServerLink::ServerLink() {
  const char* file = std::getenv("ZAZ_E2E_SERVER_FILE");
  if (file == nullptr) return;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test. The number given to substr is the length of the prefix and must change with it.
    if (line.rfind("server=", 0) == 0) m_server = line.substr(7);
    if (line.rfind("other=", 0) == 0) m_other = line.substr(6);
    if (line.rfind("control=", 0) == 0) m_controlPort = PortOf(line.substr(8));
  }
}

std::string ServerLink::Control(const std::string& line) const {
  EnsureSockets();
  SocketFd fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd == INVALID_SOCKET) return "";
  sockaddr_in addr = Loopback(m_controlPort);
  std::string reply;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
    const std::string request = line + "\n";
    send(fd, request.data(), static_cast<int>(request.size()), 0);
    // Reads byte by byte up to the newline, which is not kept. A closed connection or an error
    // also ends the loop, and what came so far is returned. There is no time limit on this side,
    // so a "wait" lasts until the server replies.
    char c = 0;
    while (recv(fd, &c, 1, 0) == 1 && c != '\n') reply += c;
  }
  ZAZ_CLOSE_SOCKET(fd);
  return reply;
}

long ServerLink::Count(const std::string& module, const std::string& command) const {
  return std::atol(Control("count " + module + " " + command).c_str());
}

long ServerLink::Total(bool bOther) const {
  return std::atol(Control(bOther ? "total other" : "total").c_str());
}

bool ServerLink::SetFaults(const std::string& module, const std::string& command,
                           const std::string& list) const {
  return Control("faults " + module + " " + command + " " + list) == "ok";
}

long ServerLink::WaitFor(const std::string& module, const std::string& command, long n,
                         long ms) const {
  // The server gives the count it has when the wait ends, which after a time-out may be below n.
  // Callers therefore compare the result.
  return std::atol(
      Control("wait " + module + " " + command + " " + std::to_string(n) + " " + std::to_string(ms))
          .c_str());
}

std::map<std::string, std::string> ServerLink::Last(const std::string& module,
                                                    const std::string& command) const {
  std::map<std::string, std::string> fields;
  const std::string reply = Control("last " + module + " " + command);
  if (reply.empty() || reply == "none") return fields;
  std::istringstream in(reply);
  std::string field;
  while (std::getline(in, field, '\t')) {
    // Splits at the first "=" only, so "a=b=c" gives the field "a" the value "b=c". Pieces without
    // "=" are skipped.
    const size_t eq = field.find('=');
    if (eq != std::string::npos) fields[field.substr(0, eq)] = field.substr(eq + 1);
  }
  return fields;
}

std::string ServerLink::RefusingAddress() {
  EnsureSockets();
  // Bind a port, then let it go: nothing listens there afterwards.
  SocketFd fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = Loopback(0);
  socklen_t len = sizeof(addr);
  // Kept only if bind or getsockname fails. Otherwise the port the system chose for the request of
  // port 0 replaces it.
  int port = 9;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ZAZ_CLOSE_SOCKET(fd);
  return "127.0.0.1:" + std::to_string(port);
}
