// A loopback HTTP server that answers each request with a script: bytes
// written when the script says, paced as it says, on a thread of the
// connection's own, so that a slow answer holds up no other. It counts the
// requests it has read.
#ifndef ZAZ_TESTS_CAPI_SCRIPTSERVER_H_
#define ZAZ_TESTS_CAPI_SCRIPTSERVER_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/TestSocket.h"

namespace capitest {

class ScriptServer {
 public:
  // What a script may do with its connection.
  class Connection {
   public:
    Connection(ScriptServer* pServer, testsocket::Handle h) : m_pServer(pServer), m_h(h) {}
    // False once the peer has gone or the server is stopping.
    bool Send(const std::string& bytes);
    // Waits that long; false when the server stops meanwhile.
    bool Pause(std::chrono::milliseconds span);

   private:
    ScriptServer* m_pServer;
    testsocket::Handle m_h;
  };
  using Script = std::function<void(Connection&)>;

  explicit ScriptServer(Script script);
  // Stops: every paced script is woken and every connection shut.
  ~ScriptServer();
  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  std::string Address() const { return "127.0.0.1:" + std::to_string(m_nPort); }
  int Requests();

 private:
  void AcceptLoop();
  void Serve(testsocket::Handle h);

  testsocket::Library m_library;
  Script m_script;
  testsocket::Handle m_hListen = testsocket::kNone;
  int m_nPort = 0;
  std::mutex m_mx;
  std::condition_variable m_cvStop;
  bool m_bStopping = false;
  int m_nRequests = 0;
  std::vector<testsocket::Handle> m_open;  // connections not closed yet
  std::vector<std::thread> m_threads;      // one per connection
  std::thread m_acceptThread;
};

}  // namespace capitest

#endif  // ZAZ_TESTS_CAPI_SCRIPTSERVER_H_
