#include "common/TestSocket.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cctype>
#include <cstdlib>

namespace testsocket {
namespace {

#if defined(_WIN32)
using Native = SOCKET;
const int kSendFlags = 0;
// SOCKET is unsigned, so the s >= 0 test of the other branch would accept every value here.
bool IsValid(Native s) { return s != INVALID_SOCKET; }
#else
using Native = int;
const int kSendFlags = MSG_NOSIGNAL;  // a peer gone is an error, not a signal
bool IsValid(Native s) { return s >= 0; }
#endif

Native ToNative(Handle h) { return static_cast<Native>(h); }
Handle FromNative(Native s) { return IsValid(s) ? static_cast<Handle>(s) : kNone; }

}  // namespace

#if defined(_WIN32)
Library::Library() {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
}
// Winsock counts start-ups, so each Library balances its own and several may overlap.
Library::~Library() { WSACleanup(); }
#else
Library::Library() = default;
Library::~Library() = default;
#endif

Handle BindLoopback(bool bListen, int* pnPort) {
  *pnPort = 0;
  const Native s = socket(AF_INET, SOCK_STREAM, 0);
  if (!IsValid(s)) return kNone;
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname then writes the chosen one into addr.
  addr.sin_port = 0;
#if defined(_WIN32)
  int nLen = sizeof addr;
#else
  socklen_t nLen = sizeof addr;
#endif
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      (bListen && listen(s, 16) != 0) ||
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &nLen) != 0) {
    Close(FromNative(s));
    return kNone;
  }
  *pnPort = ntohs(addr.sin_port);
  return FromNative(s);
}

Handle Accept(Handle hListen) { return FromNative(accept(ToNative(hListen), nullptr, nullptr)); }

bool ReadRequest(Handle h) {
  std::string data;
  size_t nHeadEnd = std::string::npos;
  char buf[4096];
  while ((nHeadEnd = data.find("\r\n\r\n")) == std::string::npos) {
    const int n = static_cast<int>(recv(ToNative(h), buf, sizeof buf, 0));
    if (n <= 0) return false;
    data.append(buf, static_cast<size_t>(n));
  }
  std::string head = data.substr(0, nHeadEnd);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t nLength = 0;
  const size_t nAt = head.find("\r\ncontent-length:");
  if (nAt != std::string::npos) nLength = std::strtoul(head.c_str() + nAt + 17, nullptr, 10);
  size_t nHave = data.size() - nHeadEnd - 4;
  while (nHave < nLength) {
    const int n = static_cast<int>(recv(ToNative(h), buf, sizeof buf, 0));
    if (n <= 0) return false;
    nHave += static_cast<size_t>(n);
  }
  return true;
}

bool SendAll(Handle h, const std::string& data) {
  size_t nSent = 0;
  // send may take only part of the data: if 4 of 10 bytes go, the next call offers 6 from offset
  // 4. Empty data succeeds without a call.
  while (nSent < data.size()) {
    const int n = static_cast<int>(
        send(ToNative(h), data.data() + nSent, static_cast<int>(data.size() - nSent), kSendFlags));
    if (n <= 0) return false;
    nSent += static_cast<size_t>(n);
  }
  return true;
}

int Receive(Handle h, char* pBuffer, int nSize) {
  return static_cast<int>(recv(ToNative(h), pBuffer, nSize, 0));
}

void SetNoDelay(Handle h) {
  int nOne = 1;
  setsockopt(ToNative(h), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&nOne),
             sizeof nOne);
}

int WaitReadable(Handle h, int nMilliseconds) {
  const Native s = ToNative(h);
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval tv;
  tv.tv_sec = nMilliseconds / 1000;
  tv.tv_usec = (nMilliseconds % 1000) * 1000;
  return select(static_cast<int>(s) + 1, &readable, nullptr, nullptr, &tv);
}

void ShutdownSend(Handle h) {
#if defined(_WIN32)
  shutdown(ToNative(h), SD_SEND);
#else
  shutdown(ToNative(h), SHUT_WR);
#endif
}

void CloseWithReset(Handle h) {
  linger noLinger = {};
  noLinger.l_onoff = 1;
  noLinger.l_linger = 0;
  setsockopt(ToNative(h), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&noLinger),
             sizeof noLinger);
  Close(h);
}

// Ends traffic but keeps the descriptor, so its number can't be reused until Close.
void Shutdown(Handle h) {
  if (h == kNone) return;
#if defined(_WIN32)
  shutdown(ToNative(h), SD_BOTH);
#else
  shutdown(ToNative(h), SHUT_RDWR);
#endif
}

void Close(Handle h) {
  if (h == kNone) return;
#if defined(_WIN32)
  closesocket(ToNative(h));
#else
  close(ToNative(h));
#endif
}

}  // namespace testsocket
