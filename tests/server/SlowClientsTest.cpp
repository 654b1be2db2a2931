// A crowd of clients that send their request heads one header line at a
// time and never end them: they must neither keep a normal request waiting
// nor stay connected past their head deadline.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ServerClient.h"
#include "ServerFixture.h"

namespace servertest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr size_t kSlowClients = 256;

// Slow clients on one thread: each opens with a request line, then sends a
// header line every `every` until the server closes its connection; none
// ever ends its head.
class SlowCrowd {
 public:
  struct Client {
    int fd = -1;
    Clock::time_point connected;
    Clock::time_point cut = Clock::time_point::max();  // when the server closed it
  };

  SlowCrowd(int port, size_t count, Clock::duration every) : every_(every) {
    for (size_t i = 0; i < count; ++i) {
      Client c;
      c.connected = Clock::now();
      c.fd = ConnectLoopback(port);
      if (c.fd >= 0 && SendAll(c.fd, "POST /DORevEdo/demo/echo.qksvr HTTP/1.1\r\n")) ++started_;
      clients_.push_back(c);
    }
  }
  ~SlowCrowd() {
    Finish();
    for (const Client& c : clients_) {
      if (c.fd >= 0) ::close(c.fd);
    }
  }
  SlowCrowd(const SlowCrowd&) = delete;
  SlowCrowd& operator=(const SlowCrowd&) = delete;

  size_t Started() const { return started_; }
  void Run(Clock::time_point giveUp) {
    thread_ = std::thread([this, giveUp] { Trickle(giveUp); });
  }
  // Clients still connected, from the driving thread's last look.
  size_t Open() const { return open_.load(); }
  // Waits for the trickle to end: every client cut, or `giveUp` passed.
  const std::vector<Client>& Finish() {
    if (thread_.joinable()) thread_.join();
    return clients_;
  }

 private:
  void Trickle(Clock::time_point giveUp) {
    std::vector<pollfd> watch;
    for (const Client& c : clients_) watch.push_back(pollfd{c.fd, POLLRDHUP, 0});
    size_t open = clients_.size();
    open_ = open;
    Clock::time_point nextLine = Clock::now() + every_;
    for (int line = 0; open > 0 && Clock::now() < giveUp;) {
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::max(nextLine - Clock::now(), Clock::duration::zero()));
      const int ready = ::poll(watch.data(), watch.size(), static_cast<int>(wait.count()) + 1);
      const bool lineDue = Clock::now() >= nextLine;
      for (size_t i = 0; i < watch.size(); ++i) {
        if (watch[i].fd < 0) continue;
        const bool closed = (ready > 0 && watch[i].revents != 0) ||
                            (lineDue && !SendAll(watch[i].fd, "X-Line-" + std::to_string(line) +
                                                                  ": still coming\r\n"));
        if (!closed) continue;
        clients_[i].cut = Clock::now();
        watch[i].fd = -1;  // poll skips it from now on
        open_ = --open;
      }
      if (lineDue) {
        ++line;
        nextLine += every_;
      }
    }
  }

  const Clock::duration every_;
  std::vector<Client> clients_;
  size_t started_ = 0;
  std::atomic<size_t> open_{0};
  std::thread thread_;
};

class SlowClientsTest : public ServerTest {
 protected:
  static constexpr auto kHeadDeadline = 3s;

  void SetUp() override {
    options.readDeadline = kHeadDeadline;
    StartServer();
  }
};

TEST_F(SlowClientsTest, ACrowdOfSlowHeadsNeitherDelaysARequestNorOutstaysItsDeadline) {
  SlowCrowd crowd(server->Port(), kSlowClients, 200ms);
  ASSERT_EQ(crowd.Started(), kSlowClients);
  crowd.Run(Clock::now() + kHeadDeadline + 30s);

  // The bound on the normal request: far short of the head deadline, so
  // that it is served while the crowd still holds its connections.
  Call call;
  call.command = "echo";
  call.body = "through";
  call.readTimeout = 2s;
  Reply reply = Run(call);
  EXPECT_EQ(reply.error, httplib::Error::Success);
  EXPECT_EQ(reply.status, 200);
  ASSERT_EQ(reply.Frames().frames.size(), 1u);
  EXPECT_EQ(reply.Frames().frames[0].data, "through");
  EXPECT_GT(crowd.Open(), 0u) << "the crowd was cut before the request could meet it";

  // Every slow client is cut, none before its deadline (which runs from
  // the accept, after the connect) however often it sent a line.
  size_t cut = 0;
  for (const SlowCrowd::Client& c : crowd.Finish()) {
    if (c.cut == Clock::time_point::max()) continue;
    ++cut;
    EXPECT_GE(c.cut - c.connected, kHeadDeadline);
  }
  EXPECT_EQ(cut, kSlowClients);
}

}  // namespace
}  // namespace servertest
