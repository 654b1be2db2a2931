#include "common/ScriptedServer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace testserver {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

const char* Reason(int nStatus) {
  switch (nStatus) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 404:
      return "Not Found";
    default:
      return "Status";
  }
}

// Appends what comes until data holds at least nSize bytes; false when the
// peer ends first.
bool ReceiveUntil(testsocket::Handle h, std::string* pData, size_t nSize) {
  char buf[4096];
  while (pData->size() < nSize) {
    const int n = testsocket::Receive(h, buf, sizeof buf);
    if (n <= 0) return false;
    pData->append(buf, static_cast<size_t>(n));
  }
  return true;
}

void ParseHead(const std::string& head, Request* pRequest, size_t* pnContentLength) {
  size_t nLineEnd = head.find("\r\n");
  const std::string requestLine = head.substr(0, nLineEnd);
  const size_t nSp1 = requestLine.find(' ');
  const size_t nSp2 = requestLine.find(' ', nSp1 + 1);
  pRequest->method = requestLine.substr(0, nSp1);
  pRequest->path = requestLine.substr(nSp1 + 1, nSp2 - nSp1 - 1);
  *pnContentLength = 0;
  while (nLineEnd != std::string::npos) {
    const size_t nStart = nLineEnd + 2;
    nLineEnd = head.find("\r\n", nStart);
    const std::string line = head.substr(nStart, nLineEnd - nStart);
    const size_t nColon = line.find(':');
    if (nColon == std::string::npos) continue;
    const std::string name = line.substr(0, nColon);
    std::string value = line.substr(nColon + 1);
    while (!value.empty() && value[0] == ' ') value.erase(0, 1);
    if (Lower(name) == "content-length")
      *pnContentLength = std::strtoul(value.c_str(), nullptr, 10);
    pRequest->headers.emplace_back(name, value);
  }
}

}  // namespace

bool Request::HasHeader(const std::string& name) const {
  const std::string wanted = Lower(name);
  return std::any_of(
      headers.begin(), headers.end(),
      [&](const std::pair<std::string, std::string>& h) { return Lower(h.first) == wanted; });
}

std::string Request::Header(const std::string& name) const {
  const std::string wanted = Lower(name);
  for (const auto& h : headers)
    if (Lower(h.first) == wanted) return h.second;
  return std::string();
}

// One request per call: the head up to the blank line, then Content-Length
// bytes of body. Bytes past them (a pipelined request) are not expected.
bool Connection::ReadRequest(Request* pRequest) {
  std::string data;
  char buf[4096];
  size_t nHeadEnd;
  while ((nHeadEnd = data.find("\r\n\r\n")) == std::string::npos) {
    const int n = testsocket::Receive(m_h, buf, sizeof buf);
    if (n <= 0) return false;
    data.append(buf, static_cast<size_t>(n));
  }
  *pRequest = Request();
  size_t nContentLength = 0;
  ParseHead(data.substr(0, nHeadEnd), pRequest, &nContentLength);
  std::string body = data.substr(nHeadEnd + 4);
  if (!ReceiveUntil(m_h, &body, nContentLength)) return false;
  pRequest->body = body.substr(0, nContentLength);
  m_bReadOne = true;
  m_pServer->Record(pRequest);
  return true;
}

bool Connection::Send(const std::string& bytes) {
  if (m_pServer->IsStopping()) return false;
  return testsocket::SendAll(m_h, bytes);
}

bool Connection::SendHead(int nStatus, const std::vector<std::string>& headerLines) {
  std::string head = "HTTP/1.1 " + std::to_string(nStatus) + " " + Reason(nStatus) + "\r\n";
  for (const std::string& line : headerLines) head += line + "\r\n";
  head += "Connection: close\r\n\r\n";
  return Send(head);
}

bool Connection::SendAnswer(int nStatus, const std::vector<std::string>& headerLines,
                            const std::string& body) {
  std::vector<std::string> lines = headerLines;
  lines.push_back("Content-Length: " + std::to_string(body.size()));
  return SendHead(nStatus, lines) && Send(body);
}

bool Connection::Pause(std::chrono::milliseconds span) {
  std::unique_lock<std::mutex> lock(m_pServer->m_mx);
  return !m_pServer->m_cv.wait_for(lock, span, [this] { return m_pServer->m_bStopping; });
}

bool Connection::WaitForRelease() {
  std::unique_lock<std::mutex> lock(m_pServer->m_mx);
  m_pServer->m_cv.wait(lock, [this] { return m_pServer->m_bReleased || m_pServer->m_bStopping; });
  return !m_pServer->m_bStopping;
}

bool Connection::WaitForPeerClose(std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const int nReady = testsocket::WaitReadable(m_h, static_cast<int>(left.count()) + 1);
    if (nReady < 0) return true;
    if (nReady == 0) continue;
    if (testsocket::Receive(m_h, buf, sizeof buf) <= 0) return true;
  }
}

void Connection::Silence() {
  char buf[4096];
  while (testsocket::Receive(m_h, buf, sizeof buf) > 0) {
  }
}

ScriptedServer::ScriptedServer() {
  // Without a port the clients' connects fail, which says enough.
  m_hListen = testsocket::BindLoopback(true, &m_nPort);
  m_acceptThread = std::thread([this] { AcceptLoop(); });
}

ScriptedServer::ScriptedServer(RequestScript script) : ScriptedServer() {
  SetScript(std::move(script));
}

ScriptedServer::~ScriptedServer() {
  {
    std::lock_guard<std::mutex> lock(m_mx);
    m_bStopping = true;
    // A shut socket wakes a blocked read on Linux, a closed one on Windows;
    // a socket closed here is not closed again by its thread.
    for (testsocket::Handle h : m_open) testsocket::Shutdown(h);
#if defined(_WIN32)
    for (testsocket::Handle h : m_open) testsocket::Close(h);
    m_open.clear();
#endif
  }
  m_cv.notify_all();
  // Closed, not only shut: under Windows that alone wakes the accept.
  testsocket::Shutdown(m_hListen);
  testsocket::Close(m_hListen);
  m_acceptThread.join();
  // No thread is added once the accept loop has ended.
  for (std::thread& t : m_threads) t.join();
}

void ScriptedServer::SetScript(RequestScript script) {
  std::lock_guard<std::mutex> lock(m_mx);
  m_requestScript = std::move(script);
  m_connectionScript = nullptr;
}

void ScriptedServer::SetConnectionScript(ConnectionScript script) {
  std::lock_guard<std::mutex> lock(m_mx);
  m_connectionScript = std::move(script);
  m_requestScript = nullptr;
}

void ScriptedServer::SetClock(std::function<long long()> clock) {
  std::lock_guard<std::mutex> lock(m_mx);
  m_clock = std::move(clock);
}

void ScriptedServer::Release() {
  {
    std::lock_guard<std::mutex> lock(m_mx);
    m_bReleased = true;
  }
  m_cv.notify_all();
}

void ScriptedServer::Hold() {
  std::lock_guard<std::mutex> lock(m_mx);
  m_bReleased = false;
}

std::vector<Request> ScriptedServer::Requests() {
  std::lock_guard<std::mutex> lock(m_mx);
  return m_requests;
}

int ScriptedServer::RequestCount() {
  std::lock_guard<std::mutex> lock(m_mx);
  return static_cast<int>(m_requests.size());
}

bool ScriptedServer::WaitForRequests(size_t n, std::chrono::milliseconds deadline) {
  std::unique_lock<std::mutex> lock(m_mx);
  return m_cv.wait_for(lock, deadline, [&] { return m_requests.size() >= n; });
}

bool ScriptedServer::WaitForAnswered(size_t n, std::chrono::milliseconds deadline) {
  std::unique_lock<std::mutex> lock(m_mx);
  return m_cv.wait_for(lock, deadline, [&] { return m_nAnswered >= n; });
}

bool ScriptedServer::WaitAccepted(int n, std::chrono::milliseconds deadline) {
  std::unique_lock<std::mutex> lock(m_mx);
  return m_cv.wait_for(lock, deadline, [&] { return m_nAccepted >= n; });
}

int ScriptedServer::AcceptedCount() {
  std::lock_guard<std::mutex> lock(m_mx);
  return m_nAccepted;
}

bool ScriptedServer::WaitEnded(int n, std::chrono::milliseconds deadline) {
  std::unique_lock<std::mutex> lock(m_mx);
  return m_cv.wait_for(lock, deadline, [&] { return m_nEnded >= n; });
}

bool ScriptedServer::WaitNoneOpen(std::chrono::milliseconds deadline) {
  std::unique_lock<std::mutex> lock(m_mx);
  return m_cv.wait_for(lock, deadline, [&] { return m_nEnded == m_nAccepted; });
}

void ScriptedServer::JoinEnded() {
  std::vector<std::thread> ended;
  {
    std::lock_guard<std::mutex> lock(m_mx);
    for (const std::thread::id id : m_endedIds) {
      const auto it = std::find_if(m_threads.begin(), m_threads.end(),
                                   [id](const std::thread& t) { return t.get_id() == id; });
      if (it == m_threads.end()) continue;
      ended.push_back(std::move(*it));
      m_threads.erase(it);
    }
    m_endedIds.clear();
  }
  for (std::thread& t : ended) t.join();
}

void ScriptedServer::AcceptLoop() {
  for (;;) {
    const testsocket::Handle h = testsocket::Accept(m_hListen);
    {
      std::lock_guard<std::mutex> lock(m_mx);
      if (h == testsocket::kNone || m_bStopping) {
        testsocket::Close(h);
        return;
      }
      testsocket::SetNoDelay(h);
      m_open.push_back(h);
      ++m_nAccepted;
      m_threads.emplace_back([this, h] { Serve(h); });
    }
    m_cv.notify_all();
  }
}

void ScriptedServer::Serve(testsocket::Handle h) {
  RequestScript requestScript;
  ConnectionScript connectionScript;
  {
    std::lock_guard<std::mutex> lock(m_mx);
    requestScript = m_requestScript;
    connectionScript = m_connectionScript;
  }
  Connection connection(this, h);
  Request request;
  if (connectionScript) {
    connectionScript(connection);
  } else if (connection.ReadRequest(&request)) {
    if (requestScript)
      requestScript(request, connection);
    else
      connection.SendAnswer(200, {}, std::string());
  }
  {
    std::lock_guard<std::mutex> lock(m_mx);
    const auto it = std::find(m_open.begin(), m_open.end(), h);
    if (it != m_open.end()) {
      m_open.erase(it);
      if (connection.ResetsOnEnd()) {
        testsocket::CloseWithReset(h);
      } else {
        testsocket::ShutdownSend(h);
        testsocket::Close(h);
      }
    }
    ++m_nEnded;
    m_endedIds.push_back(std::this_thread::get_id());
    if (connection.HadRequest()) ++m_nAnswered;
  }
  m_cv.notify_all();
}

void ScriptedServer::Record(Request* pRequest) {
  {
    std::lock_guard<std::mutex> lock(m_mx);
    if (m_clock) pRequest->nStamp = m_clock();
    pRequest->nNumber = static_cast<int>(m_requests.size()) + 1;
    m_requests.push_back(*pRequest);
  }
  m_cv.notify_all();
}

bool ScriptedServer::IsStopping() {
  std::lock_guard<std::mutex> lock(m_mx);
  return m_bStopping;
}

}  // namespace testserver
