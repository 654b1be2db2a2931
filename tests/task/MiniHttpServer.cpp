/*
 * Accepts connections on one thread and serves each on a thread of its own, which reads one
 * request, records it and sends the answer. The mutex guards the flags, the callbacks and the
 * request list, and one condition variable wakes both held answers and tests waiting for requests.
 * A test sets its answer function before the client connects, since each request takes a copy of
 * it on arrival.
 */
#include "MiniHttpServer.h"

#include "common/TestSocket.h"

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include <cctype>
#include <cstdlib>

namespace tasktest {

namespace {

#if defined(_WIN32)
typedef SOCKET Socket;
#else
typedef int Socket;
#endif

// Reads one request: the head up to the blank line, then Content-Length
// bytes of body.
bool ReadRequest(Socket s, HttpRequest* pRequest) {
  std::string data;
  size_t nHeadEnd = std::string::npos;
  char buf[4096];
  // Searches all the data again after each read, so a blank line split between two reads is still
  // found.
  while ((nHeadEnd = data.find("\r\n\r\n")) == std::string::npos) {
    const int n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<size_t>(n));
  }
  const std::string head = data.substr(0, nHeadEnd);
  std::string body = data.substr(nHeadEnd + 4);
  size_t nLineEnd = head.find("\r\n");
  const std::string requestLine = head.substr(0, nLineEnd);
  const size_t nSp1 = requestLine.find(' ');
  const size_t nSp2 = requestLine.find(' ', nSp1 + 1);
  pRequest->method = requestLine.substr(0, nSp1);
  // For "POST /a HTTP/1.1" the spaces are at 4 and 7, so the path is the 7 - 4 - 1 = 2 characters
  // from 5.
  pRequest->path = requestLine.substr(nSp1 + 1, nSp2 - nSp1 - 1);
  size_t nContentLength = 0;
  while (nLineEnd != std::string::npos) {
    const size_t nStart = nLineEnd + 2;
    nLineEnd = head.find("\r\n", nStart);
    // On the last header line nLineEnd is npos; the huge length then takes the rest of the head,
    // and the loop ends.
    const std::string line = head.substr(nStart, nLineEnd - nStart);
    const size_t nColon = line.find(':');
    if (nColon == std::string::npos) continue;
    std::string name = line.substr(0, nColon);
    std::string value = line.substr(nColon + 1);
    while (!value.empty() && value[0] == ' ') value.erase(0, 1);
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "content-length") nContentLength = std::strtoul(value.c_str(), nullptr, 10);
    pRequest->headers[name] = value;
  }
  while (body.size() < nContentLength) {
    const int n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) return false;
    body.append(buf, static_cast<size_t>(n));
  }
  pRequest->body = body.substr(0, nContentLength);
  return true;
}

}  // namespace

MiniHttpServer::MiniHttpServer() {
  m_nListen = testsocket::BindLoopback(true, &m_nPort);
  m_acceptThread = std::thread([this] { AcceptLoop(); });
}

MiniHttpServer::~MiniHttpServer() {
  {
    std::lock_guard<std::mutex> lock(m_mx);
    // Set together with the end of the hold: a connection thread still waiting would otherwise
    // block the joins below.
    m_bStopping = true;
    m_bHold = false;
  }
  m_cv.notify_all();
  testsocket::Shutdown(m_nListen);
  testsocket::Close(m_nListen);
  // Joined first, because this thread appends to m_connections; after it the list can be walked
  // without the lock, which the connection threads still need to finish.
  m_acceptThread.join();
  for (std::thread& t : m_connections) t.join();
}

void MiniHttpServer::AcceptLoop() {
  for (;;) {
    const testsocket::Handle c = testsocket::Accept(m_nListen);
    std::lock_guard<std::mutex> lock(m_mx);
    if (c == testsocket::kNone || m_bStopping) {
      testsocket::Close(c);
      return;
    }
    m_connections.emplace_back([this, c] { Serve(c); });
  }
}

void MiniHttpServer::Serve(long long nSocket) {
  const Socket s = static_cast<Socket>(nSocket);
  HttpRequest request;
  if (!ReadRequest(s, &request)) {
    testsocket::Close(nSocket);
    return;
  }
  int nRequest;
  Answer answer;
  bool bStall;
  {
    std::lock_guard<std::mutex> lock(m_mx);
    // The clock runs under m_mx, so it must not call back into a method that takes the lock.
    if (m_clock) request.nStamp = m_clock();
    m_requests.push_back(request);
    // Counted under the same lock as the push, so request n is at index n - 1.
    nRequest = static_cast<int>(m_requests.size());
    answer = m_answer;
    bStall = m_bStallAfterContent;
  }
  m_cv.notify_all();
  // Called without the lock, so requests can still be recorded meanwhile; two connections may run
  // it at once.
  const std::string content = answer ? answer(nRequest) : std::string();
  if (!bStall) WaitWhileHeld();
  // Without a length the answer ends where the connection does.
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
  if (!bStall) head += "Content-Length: " + std::to_string(content.size()) + "\r\n";
  head += "Connection: close\r\n\r\n";
  if (testsocket::SendAll(nSocket, head) && testsocket::SendAll(nSocket, content) && bStall) {
    WaitWhileHeld();
  }
  testsocket::Shutdown(nSocket);
  testsocket::Close(nSocket);
}

void MiniHttpServer::SetAnswer(Answer answer) {
  std::lock_guard<std::mutex> lock(m_mx);
  m_answer = std::move(answer);
}

void MiniHttpServer::SetClock(std::function<long long()> clock) {
  std::lock_guard<std::mutex> lock(m_mx);
  m_clock = std::move(clock);
}

void MiniHttpServer::Hold() {
  std::lock_guard<std::mutex> lock(m_mx);
  m_bHold = true;
}

void MiniHttpServer::StallAfterContent() {
  std::lock_guard<std::mutex> lock(m_mx);
  m_bStallAfterContent = true;
}

void MiniHttpServer::Release() {
  {
    std::lock_guard<std::mutex> lock(m_mx);
    m_bHold = false;
  }
  m_cv.notify_all();
}

void MiniHttpServer::WaitWhileHeld() {
  std::unique_lock<std::mutex> lock(m_mx);
  // New requests notify the same variable, so the flag is checked again on each wake.
  m_cv.wait(lock, [&] { return !m_bHold; });
}

bool MiniHttpServer::WaitForRequests(size_t n, std::chrono::seconds deadline) {
  std::unique_lock<std::mutex> lock(m_mx);
  // Counts all requests since construction, not since the call; false means the deadline passed
  // first.
  return m_cv.wait_for(lock, deadline, [&] { return m_requests.size() >= n; });
}

std::vector<HttpRequest> MiniHttpServer::Requests() {
  std::lock_guard<std::mutex> lock(m_mx);
  return m_requests;
}

}  // namespace tasktest
