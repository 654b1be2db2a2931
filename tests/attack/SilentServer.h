// A loopback server that takes every connection, reads what comes and never
// answers: a server that holds back its head for ever. It counts the
// connections it has taken and those the client has ended, so that a test
// sees whether a run's connection outlives the run.
#ifndef ZAZ_TESTS_ATTACK_SILENTSERVER_H_
#define ZAZ_TESTS_ATTACK_SILENTSERVER_H_

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/TestSocket.h"

namespace attacktest {

class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  std::string Address() const { return "127.0.0.1:" + std::to_string(m_nPort); }
  // Until n connections have been taken; false at the deadline.
  bool WaitAccepted(int n, std::chrono::milliseconds within);
  // Until every connection taken has been ended by the client; false at
  // the deadline.
  bool WaitNoneOpen(std::chrono::milliseconds within);

 private:
  void AcceptLoop();
  void Serve(testsocket::Handle hConnection);

  testsocket::Library m_library;
  testsocket::Handle m_hListen = testsocket::kNone;
  int m_nPort = 0;
  std::mutex m_mx;
  std::condition_variable m_cv;
  int m_nAccepted = 0;
  int m_nEnded = 0;
  std::vector<testsocket::Handle> m_connections;
  std::vector<std::thread> m_threads;
  std::thread m_acceptor;
};

}  // namespace attacktest

#endif  // ZAZ_TESTS_ATTACK_SILENTSERVER_H_
