#include "RefusingPort.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
typedef int socklen_t;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace transporttest {

RefusingPort::RefusingPort() {
#if defined(_WIN32)
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
#endif
  const auto s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t nLen = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &nLen);
  m_nPort = ntohs(addr.sin_port);
  m_nSocket = static_cast<long long>(s);
}

RefusingPort::~RefusingPort() {
#if defined(_WIN32)
  closesocket(static_cast<SOCKET>(m_nSocket));
  WSACleanup();
#else
  close(static_cast<int>(m_nSocket));
#endif
}

std::string RefusingPort::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_nPort) + path;
}

}  // namespace transporttest
