/*
 * A small loopback HTTP server that sends the bytes a test chooses and can then reset the
 * connection. One thread accepts connections and serves them in turn: it reads the request, asks
 * the answer callback for bytes, sends them, calls the sent callback and closes. m_mx guards the
 * callbacks, the request count and the stop flag, which are shared with the test's thread. The
 * destructor sets the flag, shuts the listening socket to wake the loop, and joins.
 */
#include "CutServer.h"

#include "common/TestSocket.h"

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include <cctype>
#include <cstdlib>

namespace attacktest {

namespace {

#if defined(_WIN32)
typedef SOCKET Socket;
#else
typedef int Socket;
#endif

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
  // 17 is the length of the search text with its CR and LF, so parsing starts right behind the
  // colon.
  if (nAt != std::string::npos) nLength = std::strtoul(head.c_str() + nAt + 17, nullptr, 10);
  // Part of the body may have arrived with the head; the 4 bytes are the blank line between them.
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
  // Without a port the tests' connects fail, which says enough.
  m_nListen = testsocket::BindLoopback(true, &m_nPort);
  m_thread = std::thread([this] { AcceptLoop(); });
}

CutServer::~CutServer() {
  {
    std::lock_guard<std::mutex> lock(m_mx);
    m_bStopping = true;
  }
  testsocket::Shutdown(m_nListen);
  testsocket::Close(m_nListen);
  m_thread.join();
}

void CutServer::SetAnswer(Answer answer, Sent sent) {
  std::lock_guard<std::mutex> lock(m_mx);
  m_answer = std::move(answer);
  m_sent = std::move(sent);
}

void CutServer::AcceptLoop() {
  for (;;) {
    const testsocket::Handle c = testsocket::Accept(m_nListen);
    {
      std::lock_guard<std::mutex> lock(m_mx);
      if (c == testsocket::kNone || m_bStopping) {
        testsocket::Close(c);
        return;
      }
    }
    Serve(c);
  }
}

void CutServer::Serve(long long nSocket) {
  const Socket s = static_cast<Socket>(nSocket);
  if (!ReadRequest(s)) {
    testsocket::Close(nSocket);
    return;
  }
  Answer answer;
  Sent sent;
  int nRequest;
  {
    // The callbacks are copied so that they run without the lock held.
    std::lock_guard<std::mutex> lock(m_mx);
    nRequest = ++m_nRequests;
    answer = m_answer;
    sent = m_sent;
  }
  const CutAnswer cut = answer ? answer(nRequest) : CutAnswer();
  testsocket::SendAll(nSocket, cut.bytes);
  if (sent) sent(nRequest);
  if (cut.bReset) {
    linger noLinger = {};
    // Lingering with a zero timeout makes the close send a reset instead of an orderly end.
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
  testsocket::Close(nSocket);
}

}  // namespace attacktest
