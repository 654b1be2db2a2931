// A normal request (demo/echo on a fresh connection) to the reference
// server, in-process, with no other clients and then with a crowd of slow
// ones that each send one header line a second and never end their head.
// The goal: the crowd delays the request by less than 100 ms.
//
//   bench_server_slow_clients [--slow N] [--requests N]
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/Stats.h"
#include "tools/frames/RequestBody.h"
#include "tools/qkcmd-server/CommandServer.h"

namespace {

using Clock = std::chrono::steady_clock;

int Connect(int port) {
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
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Slow clients on one thread, a header line each a second, until stopped.
class Crowd {
 public:
  Crowd(int port, int count) {
    for (int i = 0; i < count; ++i) {
      const int fd = Connect(port);
      if (fd >= 0 && SendAll(fd, "POST /DORevEdo/demo/echo.qksvr HTTP/1.1\r\n")) fds_.push_back(fd);
    }
    thread_ = std::thread([this] { Trickle(); });
  }
  ~Crowd() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    stopped_.notify_all();
    thread_.join();
    for (int fd : fds_) ::close(fd);
  }
  Crowd(const Crowd&) = delete;
  Crowd& operator=(const Crowd&) = delete;

  // Clients the server had not closed at the last line.
  int Open() const { return open_.load(); }

 private:
  void Trickle() {
    std::unique_lock<std::mutex> lock(mu_);
    for (int line = 0; !stop_; ++line) {
      int open = 0;
      for (int fd : fds_) open += SendAll(fd, "X-Line-" + std::to_string(line) + ": more\r\n");
      open_ = open;
      stopped_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; });
    }
  }

  std::vector<int> fds_;
  std::atomic<int> open_{0};
  std::mutex mu_;  // guards stop_
  std::condition_variable stopped_;
  bool stop_ = false;
  std::thread thread_;
};

// Milliseconds of each request, each on a connection of its own.
std::vector<double> Requests(int port, int count, int* failed) {
  const qkframes::CommandParams params{"key", "19700101-000000", "EN", "uid",
                                       "0123abcd-0123-4567-89ab-0123456789ab"};
  const std::string body = qkframes::BuildRequestBody(params, "ping");
  std::vector<double> ms;
  for (int i = 0; i < count; ++i) {
    const Clock::time_point start = Clock::now();
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::seconds(30));
    httplib::Headers headers = {{"APPID", "bench"}};
    auto res = client.Post("/DORevEdo/demo/echo.qksvr", headers, body,
                           "application/x-www-form-urlencoded");
    if (!res || res->status != 200) ++*failed;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  int slow = 256, requests = 50;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--slow") == 0) slow = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--requests") == 0) requests = std::atoi(argv[i + 1]);
  }
  qkserver::CommandServer server;
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "bench_server_slow_clients: %s\n", error.c_str());
    return 1;
  }
  int failed = 0;
  const std::vector<double> alone = Requests(server.Port(), requests, &failed);
  std::vector<double> crowded;
  int open = 0;
  {
    Crowd crowd(server.Port(), slow);
    crowded = Requests(server.Port(), requests, &failed);
    open = crowd.Open();
  }
  server.Stop();

  const double delay = zazbench::Quantile(crowded, 0.99) - zazbench::Quantile(alone, 0.99);
  std::printf("normal request, ms    median     p99     max\n");
  std::printf("  alone             %7.2f %7.2f %7.2f\n", zazbench::Median(alone),
              zazbench::Quantile(alone, 0.99), zazbench::Quantile(alone, 1.0));
  std::printf("  with %3d slow      %7.2f %7.2f %7.2f   (%d slow clients still connected)\n", slow,
              zazbench::Median(crowded), zazbench::Quantile(crowded, 0.99),
              zazbench::Quantile(crowded, 1.0), open);
  std::printf("p99 delay by the crowd: %.2f ms (goal: under 100 ms)%s\n", delay,
              failed ? ", some requests FAILED" : "");
  zazbench::ResultLine("server_slow_clients")
      .Add("slow", static_cast<double>(slow))
      .Add("alone_p99_ms", zazbench::Quantile(alone, 0.99))
      .Add("crowded_p99_ms", zazbench::Quantile(crowded, 0.99))
      .Add("delay_ms", delay)
      .Add("failed", static_cast<double>(failed))
      .Print();
  return failed ? 1 : 0;
}
