/*
 * Runs a small HTTP server whose answers are written by a test's script. The accept thread starts
 * one thread per connection, and that thread reads one request, records it, runs the script and
 * closes the socket. m_mx guards what these threads share with the test, and m_cv is notified
 * after changes that a wait may depend on. Scripts run without the lock, because their own waits
 * take it. The destructor first sets the stop flag and wakes everyone, then joins the accept
 * thread before the connection threads.
 */
#include "LoopbackServer.h"

#include "common/TestSocket.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace transporttest {

namespace {

#if defined(_WIN32)
typedef SOCKET Socket;
#else
typedef int Socket;
#endif

std::string Lower(std::string s) {
  // tolower is undefined for negative values, so a char above 127 has to become unsigned first.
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

// Reads one request: the head up to the blank line, then Content-Length
// bytes of body.
bool ReadRequest(Socket s, LoopbackRequest* pRequest) {
  std::string data;
  size_t nHeadEnd = std::string::npos;
  char buf[4096];
  // Searches all the data again after each receive, so a blank line split over two receives is
  // still found.
  while ((nHeadEnd = data.find("\r\n\r\n")) == std::string::npos) {
    const int n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<size_t>(n));
  }
  const std::string head = data.substr(0, nHeadEnd);
  // A receive may run past the blank line; those bytes already belong to the body.
  std::string body = data.substr(nHeadEnd + 4);
  size_t nLineEnd = head.find("\r\n");
  const std::string requestLine = head.substr(0, nLineEnd);
  const size_t nSp1 = requestLine.find(' ');
  const size_t nSp2 = requestLine.find(' ', nSp1 + 1);
  pRequest->method = requestLine.substr(0, nSp1);
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the 2 characters from position
  // 4.
  pRequest->path = requestLine.substr(nSp1 + 1, nSp2 - nSp1 - 1);
  size_t nContentLength = 0;
  while (nLineEnd != std::string::npos) {
    const size_t nStart = nLineEnd + 2;
    nLineEnd = head.find("\r\n", nStart);
    // The last header line has no line break left in head, so nLineEnd is npos here; substr then
    // cuts the huge count to what remains, and the loop ends.
    const std::string line = head.substr(nStart, nLineEnd - nStart);
    const size_t nColon = line.find(':');
    if (nColon == std::string::npos) continue;
    const std::string name = line.substr(0, nColon);
    std::string value = line.substr(nColon + 1);
    while (!value.empty() && value[0] == ' ') value.erase(0, 1);
    if (Lower(name) == "content-length") nContentLength = std::strtoul(value.c_str(), nullptr, 10);
    pRequest->headers.emplace_back(name, value);
  }
  while (body.size() < nContentLength) {
    const int n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) return false;
    body.append(buf, static_cast<size_t>(n));
  }
  // Without a Content-Length the body is empty, and bytes beyond the stated length are dropped.
  pRequest->body = body.substr(0, nContentLength);
  return true;
}

}  // namespace

bool LoopbackRequest::HasHeader(const std::string& name) const {
  const std::string wanted = Lower(name);
  return std::any_of(
      headers.begin(), headers.end(),
      [&](const std::pair<std::string, std::string>& h) { return Lower(h.first) == wanted; });
}

// With repeated headers the first one wins. A missing header and an empty one both give an empty
// string; HasHeader tells them apart.
std::string LoopbackRequest::Header(const std::string& name) const {
  const std::string wanted = Lower(name);
  for (const auto& h : headers)
    if (Lower(h.first) == wanted) return h.second;
  return std::string();
}

bool LoopbackConnection::Send(const std::string& bytes) {
  return testsocket::SendAll(m_nSocket, bytes);
}

bool LoopbackConnection::SendHead(int nStatus, const std::vector<std::string>& headerLines) {
  std::string head = "HTTP/1.1 " + std::to_string(nStatus) + " " + Reason(nStatus) + "\r\n";
  for (const std::string& line : headerLines) head += line + "\r\n";
  // Serve reads a single request per connection and then closes it, so the client must not try to
  // reuse it.
  head += "Connection: close\r\n\r\n";
  return Send(head);
}

bool LoopbackConnection::SendAnswer(int nStatus, const std::vector<std::string>& headerLines,
                                    const std::string& body) {
  std::vector<std::string> lines = headerLines;
  lines.push_back("Content-Length: " + std::to_string(body.size()));
  return SendHead(nStatus, lines) && Send(body);
}

bool LoopbackConnection::WaitForRelease() { return m_pServer->WaitForRelease(); }

bool LoopbackConnection::Pause(std::chrono::milliseconds duration) {
  return m_pServer->Pause(duration);
}

// Reads and throws away whatever the peer still sends until a receive reports the close. An error
// counts as closed too; only the deadline gives false.
bool LoopbackConnection::WaitForPeerClose(std::chrono::milliseconds deadline) {
  const Socket s = static_cast<Socket>(m_nSocket);
  const auto end = std::chrono::steady_clock::now() + deadline;
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // select overwrites the set and may change the timeout, so both are built anew on each pass
    // from the time left. 1500 ms becomes 1 s and 500000 microseconds.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval tv;
    tv.tv_sec = static_cast<long>(left.count() / 1000000);
    tv.tv_usec = static_cast<long>(left.count() % 1000000);
    const int nReady = select(static_cast<int>(s) + 1, &readable, nullptr, nullptr, &tv);
    if (nReady < 0) return true;
    if (nReady == 0) continue;
    if (recv(s, buf, sizeof buf, 0) <= 0) return true;
  }
}

LoopbackServer::LoopbackServer() {
  // The socket has to exist before the thread starts, since AcceptLoop uses m_nListen at once and
  // without a lock.
  m_nListen = testsocket::BindLoopback(true, &m_nPort);
  m_acceptThread = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard<std::mutex> lock(m_mx);
    // Set under the lock, so a connection accepted from now on is closed by AcceptLoop and not
    // served.
    m_bStopping = true;
    // Scripts blocked in a receive wake up too.
    for (long long n : m_openSockets) testsocket::Shutdown(n);
  }
  m_cv.notify_all();
  testsocket::Shutdown(m_nListen);
  testsocket::Close(m_nListen);
  // Only the accept thread adds to m_connections, so once it has ended the list can be walked
  // without the lock. Holding m_mx during these joins would deadlock, as Serve needs it to finish.
  m_acceptThread.join();
  for (std::thread& t : m_connections) t.join();
}

std::string LoopbackServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_nPort) + path;
}

void LoopbackServer::AcceptLoop() {
  for (;;) {
    const testsocket::Handle c = testsocket::Accept(m_nListen);
    std::lock_guard<std::mutex> lock(m_mx);
    if (c == testsocket::kNone || m_bStopping) {
      testsocket::Close(c);
      return;
    }
    int nOne = 1;
    // Otherwise Nagle's algorithm could hold back a small piece and merge it with the next, and a
    // script could not control how its answer is split.
    setsockopt(static_cast<Socket>(c), IPPROTO_TCP, TCP_NODELAY,
               reinterpret_cast<const char*>(&nOne), sizeof nOne);
    // Listed before the thread starts and under the same lock, so Serve finds its socket when it
    // comes to erase it.
    m_openSockets.push_back(c);
    m_connections.emplace_back([this, c] { Serve(c); });
  }
}

void LoopbackServer::Serve(long long nSocket) {
  const Socket s = static_cast<Socket>(nSocket);
  LoopbackRequest request;
  const bool bRead = ReadRequest(s, &request);
  Script script;
  if (bRead) {
    std::lock_guard<std::mutex> lock(m_mx);
    m_requests.push_back(request);
    // Runs on a copy, so SetScript can replace the script while this one is still answering.
    script = m_script;
  }
  m_cv.notify_all();
  if (bRead) {
    LoopbackConnection connection(this, nSocket);
    if (script)
      script(request, connection);
    else
      connection.SendAnswer(200, {}, std::string());
  }
  {
    std::lock_guard<std::mutex> lock(m_mx);
    // Closing and unlisting happen under one lock. Otherwise the destructor could shut down a
    // handle that is already closed and perhaps reused by the system.
    testsocket::Shutdown(nSocket);
    testsocket::Close(nSocket);
    m_openSockets.erase(std::find(m_openSockets.begin(), m_openSockets.end(), nSocket));
    // A connection that ended before a whole request came is neither recorded nor counted.
    if (bRead) ++m_nAnswered;
  }
  m_cv.notify_all();
}

void LoopbackServer::SetScript(Script script) {
  std::lock_guard<std::mutex> lock(m_mx);
  m_script = std::move(script);
}

void LoopbackServer::Release() {
  {
    std::lock_guard<std::mutex> lock(m_mx);
    m_bReleased = true;
  }
  m_cv.notify_all();
}

bool LoopbackServer::WaitForRelease() {
  std::unique_lock<std::mutex> lock(m_mx);
  m_cv.wait(lock, [&] { return m_bReleased || m_bStopping; });
  // The end of the server wins over a release: false even if both have happened.
  return !m_bStopping;
}

bool LoopbackServer::Pause(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(m_mx);
  // wait_for gives the predicate's value, true only when stopping, so the negation means the full
  // time has passed.
  return !m_cv.wait_for(lock, duration, [&] { return m_bStopping; });
}

bool LoopbackServer::WaitForRequests(size_t n, std::chrono::milliseconds deadline) {
  std::unique_lock<std::mutex> lock(m_mx);
  return m_cv.wait_for(lock, deadline, [&] { return m_requests.size() >= n; });
}

// Returns a copy, as connection threads may still add requests while the test looks at it.
std::vector<LoopbackRequest> LoopbackServer::Requests() {
  std::lock_guard<std::mutex> lock(m_mx);
  return m_requests;
}

bool LoopbackServer::WaitForAnswered(size_t n, std::chrono::milliseconds deadline) {
  std::unique_lock<std::mutex> lock(m_mx);
  return m_cv.wait_for(lock, deadline, [&] { return m_nAnswered >= n; });
}

}  // namespace transporttest
