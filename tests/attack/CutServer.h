// A loopback HTTP server that sends each answer as the test wrote it, head
// and body bytes alike, and then ends the connection: with a clean close,
// or with a reset (no lingering, so the peer sees RST rather than FIN).
// Connections are served one after another on one thread.
#ifndef ZAZ_TESTS_ATTACK_CUTSERVER_H_
#define ZAZ_TESTS_ATTACK_CUTSERVER_H_

#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "common/TestSocket.h"

namespace attacktest {

struct CutAnswer {
  std::string bytes;  // status line, head and as much body as is sent
  bool bReset = false;
};

class CutServer {
 public:
  // Called on the server's thread with the 1-based request number.
  using Answer = std::function<CutAnswer(int nRequest)>;
  // Called once the answer's bytes are out, before the connection ends.
  using Sent = std::function<void(int nRequest)>;

  CutServer();
  ~CutServer();
  CutServer(const CutServer&) = delete;
  CutServer& operator=(const CutServer&) = delete;

  int Port() const { return m_nPort; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(m_nPort); }
  void SetAnswer(Answer answer, Sent sent = Sent());

 private:
  void AcceptLoop();
  void Serve(long long nSocket);

  testsocket::Library m_library;
  testsocket::Handle m_nListen = testsocket::kNone;
  int m_nPort = 0;
  std::thread m_thread;
  std::mutex m_mx;
  Answer m_answer;
  Sent m_sent;
  int m_nRequests = 0;
  bool m_bStopping = false;
};

}  // namespace attacktest

#endif  // ZAZ_TESTS_ATTACK_CUTSERVER_H_
