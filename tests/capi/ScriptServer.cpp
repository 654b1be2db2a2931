#include "capi/ScriptServer.h"

#include <algorithm>
#include <utility>

namespace capitest {

bool ScriptServer::Connection::Send(const std::string& bytes) {
  {
    std::lock_guard<std::mutex> lock(m_pServer->m_mx);
    if (m_pServer->m_bStopping) return false;
  }
  return testsocket::SendAll(m_h, bytes);
}

bool ScriptServer::Connection::Pause(std::chrono::milliseconds span) {
  std::unique_lock<std::mutex> lock(m_pServer->m_mx);
  return !m_pServer->m_cvStop.wait_for(lock, span, [this] { return m_pServer->m_bStopping; });
}

ScriptServer::ScriptServer(Script script) : m_script(std::move(script)) {
  // Without a port the clients' connects fail, which says enough.
  m_hListen = testsocket::BindLoopback(true, &m_nPort);
  m_acceptThread = std::thread([this] { AcceptLoop(); });
}

ScriptServer::~ScriptServer() {
  {
    std::lock_guard<std::mutex> lock(m_mx);
    m_bStopping = true;
    for (testsocket::Handle h : m_open) testsocket::Shutdown(h);
  }
  m_cvStop.notify_all();
  // Closed, not only shut: under Windows that alone wakes the accept.
  testsocket::Shutdown(m_hListen);
  testsocket::Close(m_hListen);
  m_acceptThread.join();
  // No thread is added once the accept loop has ended.
  for (std::thread& t : m_threads) t.join();
}

int ScriptServer::Requests() {
  std::lock_guard<std::mutex> lock(m_mx);
  return m_nRequests;
}

void ScriptServer::AcceptLoop() {
  for (;;) {
    const testsocket::Handle h = testsocket::Accept(m_hListen);
    std::lock_guard<std::mutex> lock(m_mx);
    if (h == testsocket::kNone || m_bStopping) {
      testsocket::Close(h);
      return;
    }
    m_open.push_back(h);
    m_threads.emplace_back([this, h] { Serve(h); });
  }
}

void ScriptServer::Serve(testsocket::Handle h) {
  if (testsocket::ReadRequest(h)) {
    {
      std::lock_guard<std::mutex> lock(m_mx);
      ++m_nRequests;
    }
    Connection connection(this, h);
    m_script(connection);
  }
  std::lock_guard<std::mutex> lock(m_mx);
  m_open.erase(std::remove(m_open.begin(), m_open.end(), h), m_open.end());
  testsocket::Shutdown(h);
  testsocket::Close(h);
}

}  // namespace capitest
