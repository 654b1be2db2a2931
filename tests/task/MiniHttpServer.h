// A small HTTP/1.1 server on a free loopback port for the task tests, on
// both targets (no HTTP server library is available to the cross build).
// One thread per connection; every answer closes its connection.
//
// Each POST is recorded, then answered with the body that the answer
// function gives. While held, an answer waits before it is sent, or, with
// StallAfterContent, after its content was sent and before the connection
// ends.
#ifndef ZAZ_TESTS_TASK_MINIHTTPSERVER_H_
#define ZAZ_TESTS_TASK_MINIHTTPSERVER_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/TestSocket.h"

namespace tasktest {

struct HttpRequest {
  long long nStamp = 0;  // the clock function's value on arrival
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names as sent
  std::string body;
};

class MiniHttpServer {
 public:
  using Answer = std::function<std::string(int nRequest)>;

  MiniHttpServer();
  ~MiniHttpServer();  // releases held answers, ends every thread
  MiniHttpServer(const MiniHttpServer&) = delete;
  MiniHttpServer& operator=(const MiniHttpServer&) = delete;

  int Port() const { return m_nPort; }
  void SetAnswer(Answer answer);
  void SetClock(std::function<long long()> clock);
  void Hold();
  void StallAfterContent();
  void Release();

  bool WaitForRequests(size_t n, std::chrono::seconds deadline);
  std::vector<HttpRequest> Requests();

 private:
  void AcceptLoop();
  void Serve(long long nSocket);
  void WaitWhileHeld();

  testsocket::Library m_library;
  testsocket::Handle m_nListen = testsocket::kNone;
  int m_nPort = 0;
  std::thread m_acceptThread;
  std::mutex m_mx;
  std::condition_variable m_cv;
  std::vector<std::thread> m_connections;
  std::vector<HttpRequest> m_requests;
  Answer m_answer;
  std::function<long long()> m_clock;
  bool m_bHold = false;
  bool m_bStallAfterContent = false;
  bool m_bStopping = false;
};

}  // namespace tasktest

#endif  // ZAZ_TESTS_TASK_MINIHTTPSERVER_H_
