#ifndef ZAZ_TOOLS_QKCMD_SERVER_REQUESTLOG_H_
#define ZAZ_TOOLS_QKCMD_SERVER_REQUESTLOG_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/frames/RequestBody.h"

namespace qkserver {

// What the server saw of one request and what it decided. The cookie
// itself is never kept, only whether one came and whether it matched.
struct RequestRecord {
  std::string method;
  std::string target;  // as sent, query included
  std::string module;  // percent-decoded path segments
  std::string command;
  std::string appId;
  std::string contentType;
  // Every request header, by name ignoring case (equal names in arrival
  // order), with QK-COOKIE's value masked.
  std::vector<std::pair<std::string, std::string>> headers;
  bool hasCookie = false;
  bool hasHttpCookie = false;         // an HTTP "Cookie" header came (its value is masked too)
  std::optional<bool> cookieMatched;  // unset when no cookie is required
  bool paramsOk = false;
  qkframes::CommandParams params;
  qkframes::Bytes body;     // the command body after the zero byte
  qkframes::Bytes rawBody;  // the whole request body
  int httpStatus = 0;
  std::string qkError;
  std::string faults;  // the faults applied, as a fault list
  // Wall-clock milliseconds since 1970 at which each frame of a streamed
  // answer was handed whole to the connection, in order.
  std::vector<long long> frameSentMs;
  size_t serial = 0;  // the request's number in the log, from 1
};

// Thread-safe log of requests: exact counts per command, and the records
// of the latest kKeep requests, each body cut to its first kKeepBody bytes.
class RequestLog {
 public:
  static constexpr size_t kKeep = 256;
  static constexpr size_t kKeepBody = 1 << 20;

  // Returns the record's serial.
  size_t Add(RequestRecord record);
  // Notes that one more frame of request `serial` went out now.
  void NoteFrameSent(size_t serial);
  std::vector<RequestRecord> Records() const;
  size_t Count(const std::string& module, const std::string& command) const;
  size_t Total() const;
  // Waits until at least `total` requests have been logged, or the
  // deadline passes. True when they have.
  bool WaitForTotal(size_t total, std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable added_;
  std::deque<RequestRecord> records_;
  std::map<std::string, size_t> counts_;  // "module/command"
  size_t total_ = 0;
};

}  // namespace qkserver

#endif  // ZAZ_TOOLS_QKCMD_SERVER_REQUESTLOG_H_
