#ifndef ZAZ_TOOLS_QKCMD_SERVER_READDEADLINES_H_
#define ZAZ_TOOLS_QKCMD_SERVER_READDEADLINES_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <thread>

#include "tools/qkcmd-server/Sockets.h"

namespace qkserver {

// Cuts a connection whose request has not been read whole in time, so that
// a client trickling its head or body holds a worker no longer than that.
// The time runs from the connection's accept, or from the previous answer
// plus `idle` (the keep-alive time), and nothing the client sends extends
// it; the answer itself may take as long as it takes.
class ReadDeadlines {
 public:
  using Clock = std::chrono::steady_clock;

  ReadDeadlines(std::chrono::milliseconds deadline, std::chrono::milliseconds idle);
  ~ReadDeadlines();  // stops the watch
  ReadDeadlines(const ReadDeadlines&) = delete;
  ReadDeadlines& operator=(const ReadDeadlines&) = delete;

  // Notes the connection just accepted on `localPort`, found among those
  // not yet noted; its first request's time starts now. Returns its key, 0
  // when none was found.
  size_t WatchNew(int localPort);
  void Forget(size_t key);
  // The request from `peer` has been read whole.
  void RequestRead(const Peer& peer);
  // The answer to `peer` has gone out; the next request's time starts.
  void AnswerSent(const Peer& peer);
  // Connections cut so far.
  size_t Cuts() const;

 private:
  struct Watched {
    Connection connection;
    bool reading = true;
    Clock::time_point due;
  };
  void Watch();
  void SetReading(const Peer& peer, bool reading, Clock::time_point due);

  const std::chrono::milliseconds deadline_;
  const std::chrono::milliseconds idle_;
  mutable std::mutex mu_;  // guards everything below
  std::condition_variable changed_;
  std::map<size_t, Watched> watched_;
  size_t lastKey_ = 0;
  int lastFd_ = 0;  // the socket WatchNew found last
  size_t cuts_ = 0;
  bool stopping_ = false;
  std::thread watcher_;  // last: it starts once the rest is built
};

}  // namespace qkserver

#endif  // ZAZ_TOOLS_QKCMD_SERVER_READDEADLINES_H_
