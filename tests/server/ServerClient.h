#ifndef ZAZ_TESTS_SERVER_SERVERCLIENT_H_
#define ZAZ_TESTS_SERVER_SERVERCLIENT_H_

// A small HTTP client for driving the command server as the library would.

#include <httplib.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/frames/Frames.h"

namespace servertest {

constexpr const char* kToken = "0123abcd-0123-4567-89ab-0123456789ab";

struct Call {
  std::string module = "demo";
  std::string command;
  std::string body;
  qkframes::CommandParams params{"key", qkframes::FormatWireTime(0), "TW", "uid", kToken};
  std::optional<std::string> rawBody;  // sent instead of params + body
  std::string query;                   // without '?'
  std::string method = "POST";
  // Header overrides; nullopt leaves the header out.
  std::map<std::string, std::optional<std::string>> headers;
  std::vector<std::pair<std::string, std::string>> extraHeaders;  // sent as well
  std::chrono::milliseconds readTimeout{30000};
  std::function<void()> onHeaders;  // called when the status line and headers are in
};

struct Reply {
  httplib::Error error = httplib::Error::Success;
  int status = 0;
  std::optional<std::string> qkError;
  httplib::Headers headers;  // the response headers
  qkframes::Bytes body;
  std::vector<size_t> pieces;  // sizes of the body pieces as they came

  qkframes::ReadResult Frames() const { return qkframes::ReadFrames(body); }
  std::optional<std::string> Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
};

Reply Send(int port, const Call& call);
// The same over `client`, which may keep its connection from earlier calls.
Reply Send(httplib::Client& client, const Call& call);

// The answer exactly as it came off the socket, read until the server
// closed the connection (or `call.readTimeout` passed without a byte).
struct RawReply {
  std::string head;  // the status line and headers, up to the blank line
  qkframes::Bytes body;
  bool closedByServer = false;

  // The first header named `name`, ignoring case.
  std::optional<std::string> Header(const std::string& name) const;
  qkframes::ReadResult Frames() const { return qkframes::ReadFrames(body); }
};

// Sends `call` as HTTP/1.1 over a socket of its own, asking for nothing
// about the connection, so that how the answer ends is the server's doing.
RawReply SendRaw(int port, const Call& call);

// A plain socket to the server on 127.0.0.1:port, for clients that write
// the request themselves; -1 when it cannot connect.
int ConnectLoopback(int port);
// Writes all of text to fd; false when the peer has gone.
bool SendAll(int fd, const std::string& text);

}  // namespace servertest

#endif  // ZAZ_TESTS_SERVER_SERVERCLIENT_H_
