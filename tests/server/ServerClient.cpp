/*
 * Sends the request that a Call describes to a server on the loopback address and gathers the
 * answer. Send goes through httplib and fills a Reply while the answer comes in; SendRaw writes
 * the request to a plain socket and keeps the answer's bytes as they came. Both start from the
 * same default headers and build the same path. ConnectLoopback and SendAll serve callers that
 * write their own bytes.
 */
#include "ServerClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace servertest {
namespace {

// The call's headers replace defaults of the same name, and one without a value stays in the map
// as a mark that the callers skip. That is how a test leaves out, say, APPID.
std::map<std::string, std::optional<std::string>> RequestHeaders(const Call& call) {
  std::map<std::string, std::optional<std::string>> headers = {
      {"Content-Type", "application/x-www-form-urlencoded"},
      {"QK-COOKIE", "cookie"},
      {"APPID", "testapp"}};
  for (const auto& [name, value] : call.headers) headers[name] = value;
  return headers;
}

std::string Lower(std::string text) {
  // tolower is undefined for negative values, so each character passes as unsigned.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

Reply Send(int port, const Call& call) {
  httplib::Client client("127.0.0.1", port);
  return Send(client, call);
}

Reply Send(httplib::Client& client, const Call& call) {
  client.set_read_timeout(call.readTimeout);
  const auto headers = RequestHeaders(call);
  httplib::Request req;
  req.method = call.method;
  req.path = "/DORevEdo/" + call.module + "/" + call.command + ".qksvr";
  if (!call.query.empty()) req.path += "?" + call.query;
  for (const auto& [name, value] : headers) {
    if (value) req.headers.emplace(name, *value);
  }
  // Extra headers are added, not replaced, so a name can be sent twice.
  for (const auto& [name, value] : call.extraHeaders) req.headers.emplace(name, value);
  if (call.method == "POST") {
    req.body = call.rawBody ? *call.rawBody : qkframes::BuildRequestBody(call.params, call.body);
  }
  Reply reply;
  // Runs when the head is in and before the body, so status and headers are kept even if the body
  // is cut, and `onHeaders` can act in the middle of an answer.
  req.response_handler = [&](const httplib::Response& res) {
    reply.status = res.status;
    if (res.has_header("QK_Error")) reply.qkError = res.get_header_value("QK_Error");
    reply.headers = res.headers;
    if (call.onHeaders) call.onHeaders();
    return true;
  };
  req.content_receiver = [&](const char* data, size_t n, uint64_t, uint64_t) {
    reply.body.append(data, n);
    // Keeps the size of each piece as it was delivered.
    reply.pieces.push_back(n);
    return true;
  };
  httplib::Response res;
  client.send(req, res, reply.error);
  return reply;
}

std::optional<std::string> RawReply::Header(const std::string& name) const {
  // The colon belongs to the match, so "X-A" does not find "X-AB". The search starts after the
  // status line, ignores case and returns the first match.
  const std::string want = Lower(name) + ":";
  size_t pos = head.find("\r\n");
  while (pos != std::string::npos && pos + 2 < head.size()) {
    const size_t start = pos + 2;
    pos = head.find("\r\n", start);
    const std::string line = head.substr(start, pos == std::string::npos ? pos : pos - start);
    if (Lower(line.substr(0, want.size())) == want) {
      const size_t value = line.find_first_not_of(' ', want.size());
      return value == std::string::npos ? std::string() : line.substr(value);
    }
  }
  return std::nullopt;
}

RawReply SendRaw(int port, const Call& call) {
  RawReply reply;
  const std::string body =
      call.rawBody ? *call.rawBody : qkframes::BuildRequestBody(call.params, call.body);
  std::string request = call.method + " /DORevEdo/" + call.module + "/" + call.command +
                        ".qksvr HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& [name, value] : RequestHeaders(call)) {
    if (value) request += name + ": " + *value + "\r\n";
  }
  for (const auto& [name, value] : call.extraHeaders) request += name + ": " + value + "\r\n";
  request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;

  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return reply;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  std::string all;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    // Reads until the server closes or stays silent too long; the wait starts anew with each
    // piece. Only an orderly close sets `closedByServer`.
    for (;;) {
      pollfd watch{fd, POLLIN, 0};
      if (::poll(&watch, 1, static_cast<int>(call.readTimeout.count())) <= 0) break;
      char buffer[65536];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        reply.closedByServer = n == 0;
        break;
      }
      all.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  const size_t end = all.find("\r\n\r\n");
  // Without a blank line everything lands in `head`.
  reply.head = all.substr(0, end);
  if (end != std::string::npos) reply.body = all.substr(end + 4);
  return reply;
}

// The caller must close the descriptor; -1 means there is none.
int ConnectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string& text) {
  // A partial send counts as failure. MSG_NOSIGNAL turns a closed connection into an error instead
  // of a SIGPIPE that would end the test.
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

}  // namespace servertest
