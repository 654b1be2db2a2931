#include "CutServer.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
typedef int socklen_t;
#define ZAZ_SEND_FLAGS 0
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#define ZAZ_SEND_FLAGS MSG_NOSIGNAL
#endif

#include <cctype>
#include <cstdlib>

namespace attacktest {

namespace {

#if defined(_WIN32)
typedef SOCKET Socket;
void CloseSocket(Socket s) { closesocket(s); }
bool IsValid(Socket s) { return s != INVALID_SOCKET; }
#else
typedef int Socket;
void CloseSocket(Socket s) { close(s); }
bool IsValid(Socket s) { return s >= 0; }
#endif

bool SendAll(Socket s, const std::string& data) {
  size_t nSent = 0;
  while (nSent < data.size()) {
    const int n = static_cast<int>(
        send(s, data.data() + nSent, static_cast<int>(data.size() - nSent), ZAZ_SEND_FLAGS));
    if (n <= 0) return false;
    nSent += static_cast<size_t>(n);
  }
  return true;
}

// Reads the request head and its Content-Length bytes of body, so that the
// peer never meets a reset for unread request bytes.
bool ReadRequest(Socket s) {
  std::string data;
  size_t nHeadEnd = std::string::npos;
  char buf[4096];
  while ((nHeadEnd = data.find("\r\n\r\n")) == std::string::npos) {
    const int n = static_cast<int>(recv(s, buf, sizeof buf, 0));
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
    const int n = static_cast<int>(recv(s, buf, sizeof buf, 0));
    if (n <= 0) return false;
    nHave += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

CutServer::CutServer() {
#if defined(_WIN32)
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
#endif
  const Socket s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t nLen = sizeof addr;
  // Without a port the tests' connects fail, which says enough.
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(s, 16) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &nLen) == 0) {
    m_nPort = ntohs(addr.sin_port);
  }
  m_nListen = static_cast<long long>(s);
  m_thread = std::thread([this] { AcceptLoop(); });
}

CutServer::~CutServer() {
  {
    std::lock_guard<std::mutex> lock(m_mx);
    m_bStopping = true;
  }
  const Socket s = static_cast<Socket>(m_nListen);
#if defined(_WIN32)
  shutdown(s, SD_BOTH);
#else
  shutdown(s, SHUT_RDWR);
#endif
  CloseSocket(s);
  m_thread.join();
#if defined(_WIN32)
  WSACleanup();
#endif
}

void CutServer::SetAnswer(Answer answer, Sent sent) {
  std::lock_guard<std::mutex> lock(m_mx);
  m_answer = std::move(answer);
  m_sent = std::move(sent);
}

void CutServer::AcceptLoop() {
  for (;;) {
    const Socket c = accept(static_cast<Socket>(m_nListen), nullptr, nullptr);
    {
      std::lock_guard<std::mutex> lock(m_mx);
      if (!IsValid(c) || m_bStopping) {
        if (IsValid(c)) CloseSocket(c);
        return;
      }
    }
    Serve(static_cast<long long>(c));
  }
}

void CutServer::Serve(long long nSocket) {
  const Socket s = static_cast<Socket>(nSocket);
  if (!ReadRequest(s)) {
    CloseSocket(s);
    return;
  }
  Answer answer;
  Sent sent;
  int nRequest;
  {
    std::lock_guard<std::mutex> lock(m_mx);
    nRequest = ++m_nRequests;
    answer = m_answer;
    sent = m_sent;
  }
  const CutAnswer cut = answer ? answer(nRequest) : CutAnswer();
  SendAll(s, cut.bytes);
  if (sent) sent(nRequest);
  if (cut.bReset) {
    linger noLinger = {};
    noLinger.l_onoff = 1;
    noLinger.l_linger = 0;
    setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&noLinger), sizeof noLinger);
  } else {
#if defined(_WIN32)
    shutdown(s, SD_SEND);
#else
    shutdown(s, SHUT_WR);
#endif
  }
  CloseSocket(s);
}

}  // namespace attacktest
