/*
 * One thread accepts loopback connections and starts another for each, which reads and drops bytes
 * until a read returns zero or less. The counts of taken and ended connections share one mutex and
 * condition variable, on which both waits sleep. Destruction ends the acceptor first, so that
 * neither list can grow while it is walked.
 */
#include "SilentServer.h"

namespace attacktest {

SilentServer::SilentServer() {
  m_hListen = testsocket::BindLoopback(true, &m_nPort);
  if (m_hListen != testsocket::kNone) m_acceptor = std::thread([this] { AcceptLoop(); });
}

SilentServer::~SilentServer() {
  testsocket::Shutdown(m_hListen);
  testsocket::Close(m_hListen);
  if (m_acceptor.joinable()) m_acceptor.join();
  {
    // A shut socket wakes a blocked read on Linux, a closed one on Windows;
    // nothing uses them once the reads have returned.
    std::lock_guard<std::mutex> lock(m_mx);
    for (testsocket::Handle h : m_connections) {
      testsocket::Shutdown(h);
      testsocket::Close(h);
    }
  }
  // Joined without the lock, because Serve takes m_mx to count its end before it returns.
  for (std::thread& t : m_threads) t.join();
}

bool SilentServer::WaitAccepted(int n, std::chrono::milliseconds within) {
  std::unique_lock<std::mutex> lock(m_mx);
  return m_cv.wait_for(lock, within, [&] { return m_nAccepted >= n; });
}

bool SilentServer::WaitNoneOpen(std::chrono::milliseconds within) {
  std::unique_lock<std::mutex> lock(m_mx);
  // With nothing taken yet this holds at once (0 == 0), so a test calls WaitAccepted first.
  return m_cv.wait_for(lock, within, [&] { return m_nEnded == m_nAccepted; });
}

void SilentServer::AcceptLoop() {
  for (;;) {
    const testsocket::Handle h = testsocket::Accept(m_hListen);
    if (h == testsocket::kNone) return;
    std::lock_guard<std::mutex> lock(m_mx);
    m_connections.push_back(h);
    ++m_nAccepted;
    m_threads.emplace_back([this, h] { Serve(h); });
    m_cv.notify_all();
  }
}

void SilentServer::Serve(testsocket::Handle hConnection) {
  char buffer[1024];
  while (testsocket::Receive(hConnection, buffer, sizeof buffer) > 0) {
  }
  std::lock_guard<std::mutex> lock(m_mx);
  ++m_nEnded;
  m_cv.notify_all();
}

}  // namespace attacktest
