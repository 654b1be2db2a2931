#ifndef ZAZ_TOOLS_QKCMD_SERVER_WATCHEDPOOL_H_
#define ZAZ_TOOLS_QKCMD_SERVER_WATCHEDPOOL_H_

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/qkcmd-server/ReadDeadlines.h"

namespace qkserver {

// The workers that serve httplib's connections, with each accepted
// connection under the read deadlines from the moment it is accepted
// (httplib queues a connection right after accepting it, which is when it
// is looked up).
//
// httplib's own pool starts a fixed number of threads up front, and a
// connection queued behind slow clients waits for them. This one starts a
// worker whenever none is idle, up to `maxWorkers`, and keeps it until
// shutdown, so that a crowd of slow clients delays nobody: each holds only
// its own worker, and only until its deadline.
class WatchedPool : public httplib::TaskQueue {
 public:
  WatchedPool(size_t maxWorkers, int localPort, ReadDeadlines& deadlines);
  ~WatchedPool() override;  // shuts down
  WatchedPool(const WatchedPool&) = delete;
  WatchedPool& operator=(const WatchedPool&) = delete;

  void enqueue(std::function<void()> fn) override;
  // Serves what is queued, then joins every worker.
  void shutdown() override;

 private:
  void Work();

  const size_t maxWorkers_;
  const int localPort_;
  ReadDeadlines& deadlines_;
  std::mutex mu_;  // guards everything below
  std::condition_variable queued_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> workers_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace qkserver

#endif  // ZAZ_TOOLS_QKCMD_SERVER_WATCHEDPOOL_H_
