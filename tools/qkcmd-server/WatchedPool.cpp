#include "tools/qkcmd-server/WatchedPool.h"

#include <utility>

namespace qkserver {

WatchedPool::WatchedPool(size_t maxWorkers, int localPort, ReadDeadlines& deadlines)
    : maxWorkers_(maxWorkers), localPort_(localPort), deadlines_(deadlines) {}

WatchedPool::~WatchedPool() { shutdown(); }

void WatchedPool::enqueue(std::function<void()> fn) {
  const size_t key = deadlines_.WatchNew(localPort_);
  std::function<void()> task = [fn = std::move(fn), key, this] {
    fn();
    deadlines_.Forget(key);
  };
  {
    std::lock_guard<std::mutex> lock(mu_);
    tasks_.push_back(std::move(task));
    // A worker already waiting takes it; else one more is started, so that
    // the new connection waits for none of those being served.
    if (idle_ < tasks_.size() && workers_.size() < maxWorkers_) {
      workers_.emplace_back([this] { Work(); });
    }
  }
  queued_.notify_one();
}

void WatchedPool::shutdown() {
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    workers.swap(workers_);
  }
  queued_.notify_all();
  for (std::thread& worker : workers) worker.join();
}

void WatchedPool::Work() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    ++idle_;
    queued_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    --idle_;
    if (tasks_.empty()) return;  // stopping, and nothing left to serve
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace qkserver
