/*
 * Accepts loopback connections on one background thread, reads a request from each and sends back
 * the bytes the test's callback gives for it. The callbacks and the stop flag are shared with the
 * test's thread under m_mx.
 */
#include "CutServer.h"

#include "common/TestSocket.h"

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace attacktest {

namespace {

#if defined(_WIN32)
typedef SOCKET Socket;
#else
typedef int Socket;
#endif

}  // namespace

CutServer::CutServer() {
  // Without a port the tests' connects fail, which says enough.
  m_nListen = testsocket::BindLoopback(true, &m_nPort);
  // Started in the body, since m_mx and the state the loop uses are declared after m_thread and
  // must exist first.
  m_thread = std::thread([this] { AcceptLoop(); });
}

CutServer::~CutServer() {
  {
    std::lock_guard<std::mutex> lock(m_mx);
    // Set before the shutdown, so that a connection accepted meanwhile is closed unserved and the
    // loop returns.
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
  if (!testsocket::ReadRequest(nSocket)) {
    testsocket::Close(nSocket);
    return;
  }
  Answer answer;
  Sent sent;
  int nRequest;
  {
    // Copied so that the callbacks run unlocked: either may call SetAnswer, which takes m_mx,
    // without deadlock.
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
    // With l_onoff at 0 the zero time would be ignored and no reset forced.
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
