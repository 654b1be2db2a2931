#include "tools/qkcmd-server/ReadDeadlines.h"

#include <sys/socket.h>

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

namespace qkserver {
namespace {

// The numbers looked at first, around the last socket found.
constexpr int kNearBelow = 32;
constexpr int kNearAbove = 64;

}  // namespace

ReadDeadlines::ReadDeadlines(std::chrono::milliseconds deadline, std::chrono::milliseconds idle)
    : deadline_(deadline), idle_(idle), watcher_([this] { Watch(); }) {}

ReadDeadlines::~ReadDeadlines() {
  {
    // Set under the lock, so the watcher cannot test the flag, miss the notification and then
    // sleep for good.
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  changed_.notify_all();
  watcher_.join();
}

size_t ReadDeadlines::WatchNew(int localPort) {
  const Clock::time_point accepted = Clock::now();
  std::set<int> watchedFds;
  int near = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& entry : watched_) watchedFds.insert(entry.second.connection.fd);
    near = lastFd_;
  }
  // The new socket is the one on our port not yet watched. Accepts in a
  // burst take numbers close together, so the numbers near the last one
  // found are looked at first, and a burst costs a few looks per accept
  // rather than a listing of every descriptor. Only when a watched number
  // was closed and taken again is every connection compared.
  auto firstNew = [&](const std::vector<int>& fds) -> std::optional<Connection> {
    for (const int fd : fds) {
      if (watchedFds.count(fd) != 0 || LocalPort(fd) != localPort) continue;
      Peer peer = PeerOf(fd);
      if (peer.port >= 0) return Connection{fd, std::move(peer)};
    }
    return std::nullopt;
  };
  std::vector<int> window;
  for (int fd = std::max(0, near - kNearBelow); fd <= near + kNearAbove; ++fd) window.push_back(fd);
  std::optional<Connection> found = firstNew(window);
  if (!found) found = firstNew(OpenDescriptors());
  std::lock_guard<std::mutex> lock(mu_);
  if (!found) {
    for (const Connection& c : ConnectionsOn(localPort)) {
      const bool known = std::any_of(watched_.begin(), watched_.end(), [&c](const auto& entry) {
        return entry.second.connection.fd == c.fd && entry.second.connection.peer == c.peer;
      });
      if (!known) {
        found = c;
        break;
      }
    }
  }
  if (!found) return 0;
  lastFd_ = found->fd;
  const size_t key = ++lastKey_;
  // Due from the accept, whether a worker takes it up at once or not.
  watched_[key] = Watched{*found, true, accepted + deadline_};
  changed_.notify_all();
  return key;
}

void ReadDeadlines::Forget(size_t key) {
  std::lock_guard<std::mutex> lock(mu_);
  watched_.erase(key);
}

void ReadDeadlines::RequestRead(const Peer& peer) { SetReading(peer, false, Clock::time_point()); }

void ReadDeadlines::AnswerSent(const Peer& peer) {
  // With an idle time of 5 s and a deadline of 10 s, the next request must be whole 15 s after
  // this answer.
  SetReading(peer, true, Clock::now() + idle_ + deadline_);
}

size_t ReadDeadlines::Cuts() const {
  std::lock_guard<std::mutex> lock(mu_);
  return cuts_;
}

void ReadDeadlines::SetReading(const Peer& peer, bool reading, Clock::time_point due) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& [key, w] : watched_) {
      if (w.connection.peer == peer) {
        w.reading = reading;
        w.due = due;
      }
    }
  }
  changed_.notify_all();
}

void ReadDeadlines::Watch() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stopping_) {
    const Clock::time_point now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    for (auto& [key, w] : watched_) {
      if (!w.reading) continue;
      if (w.due > now) {
        next = std::min(next, w.due);
        continue;
      }
      // The worker closes the socket once its read fails; until Forget the
      // number may already belong to a newer connection, hence the check.
      if (PeerOf(w.connection.fd) == w.connection.peer) {
        ::shutdown(w.connection.fd, SHUT_RDWR);
        ++cuts_;
      }
      // Without this, each later wake-up would cut and count the same connection again.
      w.reading = false;
    }
    if (next == Clock::time_point::max()) {
      changed_.wait(lock);
    } else {
      changed_.wait_until(lock, next);
    }
  }
}

}  // namespace qkserver
