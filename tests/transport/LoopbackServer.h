// An HTTP/1.1 server on a free loopback port for the transport tests, on
// both targets. One thread per connection; each request is recorded and then
// answered by the test's script, which writes the answer itself: a head and
// then stalls, a body in pieces, a cut body, a redirect.
//
// Every send goes out at once (no coalescing), and every wait of a script is
// bounded or ends when the server is destroyed.
#ifndef ZAZ_TESTS_TRANSPORT_LOOPBACKSERVER_H_
#define ZAZ_TESTS_TRANSPORT_LOOPBACKSERVER_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/TestSocket.h"

namespace transporttest {

struct LoopbackRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
  std::string body;

  // The first header of that name, ignoring case.
  bool HasHeader(const std::string& name) const;
  std::string Header(const std::string& name) const;
};

class LoopbackServer;

// One accepted connection, as a script sees it.
class LoopbackConnection {
 public:
  LoopbackConnection(LoopbackServer* pServer, long long nSocket)
      : m_pServer(pServer), m_nSocket(nSocket) {}

  // FALSE once the peer is gone.
  bool Send(const std::string& bytes);
  // Status line, the given header lines ("Name: value"), "Connection:
  // close" and the blank line.
  bool SendHead(int nStatus, const std::vector<std::string>& headerLines);
  // A whole answer with its Content-Length.
  bool SendAnswer(int nStatus, const std::vector<std::string>& headerLines,
                  const std::string& body);
  // Until the server's Release or its end; FALSE at its end.
  bool WaitForRelease();
  // Paces an answer: returns after the given time, or FALSE at once when
  // the server ends.
  bool Pause(std::chrono::milliseconds duration);
  // Until the peer has closed its end of the connection.
  bool WaitForPeerClose(std::chrono::milliseconds deadline);

 private:
  LoopbackServer* m_pServer;
  long long m_nSocket;
};

class LoopbackServer {
 public:
  using Script = std::function<void(const LoopbackRequest&, LoopbackConnection&)>;

  LoopbackServer();
  ~LoopbackServer();  // releases the scripts, ends every thread
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int Port() const { return m_nPort; }
  std::string Url(const std::string& path) const;
  // Answers every later request; without one a request gets 200 and no body.
  void SetScript(Script script);
  // Lets every script waiting in WaitForRelease go on, now and later.
  void Release();

  bool WaitForRequests(size_t n, std::chrono::milliseconds deadline);
  std::vector<LoopbackRequest> Requests();
  // Until n scripts have returned and their connections are closed.
  bool WaitForAnswered(size_t n, std::chrono::milliseconds deadline);

 private:
  friend class LoopbackConnection;

  void AcceptLoop();
  void Serve(long long nSocket);
  bool WaitForRelease();
  bool Pause(std::chrono::milliseconds duration);

  testsocket::Library m_library;
  testsocket::Handle m_nListen = testsocket::kNone;
  int m_nPort = 0;
  std::thread m_acceptThread;
  std::mutex m_mx;
  std::condition_variable m_cv;
  std::vector<std::thread> m_connections;
  std::vector<long long> m_openSockets;
  std::vector<LoopbackRequest> m_requests;
  Script m_script;
  size_t m_nAnswered = 0;
  bool m_bReleased = false;
  bool m_bStopping = false;
};

}  // namespace transporttest

#endif  // ZAZ_TESTS_TRANSPORT_LOOPBACKSERVER_H_
