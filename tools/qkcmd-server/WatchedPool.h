#ifndef ZAZ_TOOLS_QKCMD_SERVER_WATCHEDPOOL_H_
#define ZAZ_TOOLS_QKCMD_SERVER_WATCHEDPOOL_H_

#include <httplib.h>

#include <cstddef>
#include <functional>

#include "tools/qkcmd-server/ReadDeadlines.h"

namespace qkserver {

// httplib's worker pool, with each accepted connection under the read
// deadlines while a worker serves it. httplib queues a connection right
// after accepting it, which is when it is looked up.
class WatchedPool : public httplib::TaskQueue {
 public:
  WatchedPool(size_t workers, int localPort, ReadDeadlines& deadlines)
      : pool_(workers), localPort_(localPort), deadlines_(deadlines) {}

  void enqueue(std::function<void()> fn) override {
    const size_t key = deadlines_.WatchNew(localPort_);
    pool_.enqueue([fn = std::move(fn), key, this] {
      deadlines_.Begin(key);
      fn();
      deadlines_.Forget(key);
    });
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  httplib::ThreadPool pool_;
  const int localPort_;
  ReadDeadlines& deadlines_;
};

}  // namespace qkserver

#endif  // ZAZ_TOOLS_QKCMD_SERVER_WATCHEDPOOL_H_
