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
// itself is kept only when the server was asked to show it; otherwise only
// whether one came and whether it matched.
struct RequestRecord {
  std::string method;
  std::string target;  // as sent, query included
  std::string module;  // percent-decoded path segments
  std::string command;
  std::string appId;
  std::string contentType;
  // Every request header, by name ignoring case (equal names in arrival
  // order), with the values of QK-COOKIE and Cookie masked unless the
  // server shows cookies.
  std::vector<std::pair<std::string, std::string>> headers;
  bool hasCookie = false;
  bool hasHttpCookie = false;         // an HTTP "Cookie" header came (its value is masked too)
  std::optional<bool> cookieMatched;  // unset when no cookie is required
  bool paramsOk = false;
  qkframes::CommandParams params;
  qkframes::Bytes body;     // the command body after the zero byte
  qkframes::Bytes rawBody;  // the whole request body
  size_t bodyBytes = 0;     // its length, before the record cuts it
  // Wall-clock milliseconds since 1970 at which the request head was in.
  long long receivedMs = 0;
  int httpStatus = 0;
  std::string qkError;
  std::string faults;  // the faults applied, as a fault list
  // Wall-clock milliseconds since 1970 at which each frame of a streamed
  // answer was handed whole to the connection, in order.
  std::vector<long long> frameSentMs;
  size_t answerBytes = 0;     // body bytes sent, once the answer ended
  std::optional<bool> whole;  // unset while the answer goes on; false: cut short
  size_t serial = 0;          // the request's number in the log, from 1
};

// Thread-safe log of requests: exact counts per command, and the records
// of the latest kKeep requests, each body cut to its first kKeepBody bytes,
// so that a long run holds a bounded journal.
class RequestLog {
 public:
  static constexpr size_t kKeep = 10000;
  static constexpr size_t kKeepBody = 1024;

  // Returns the record's serial.
  size_t Add(RequestRecord record);
  // Notes that one more frame of request `serial` went out now.
  void NoteFrameSent(size_t serial);
  // Notes how the answer to request `serial` ended, and returns its record
  // as it now stands (nullopt when it is no longer kept).
  std::optional<RequestRecord> NoteEnd(size_t serial, size_t answerBytes, bool whole);
  std::vector<RequestRecord> Records() const;
  // Forgets the records kept so far; counts and serials go on.
  void Clear();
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
