// The server's limits on its clients: a read deadline that keeps slow
// clients from holding the workers, and a cap on the request body.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ServerClient.h"
#include "ServerFixture.h"

namespace servertest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A client that sends its request head one header line at a time and never
// ends it, each line well inside any per-read timeout, until the server
// closes the connection or `giveUp` passes.
class TricklingClient {
 public:
  TricklingClient(int port, Clock::duration giveUp) : fd_(ConnectLoopback(port)) {
    if (fd_ < 0) return;
    started_ = SendAll(fd_, "POST /DORevEdo/demo/echo.qksvr HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    thread_ = std::thread([this, until = Clock::now() + giveUp] { Trickle(until); });
  }
  ~TricklingClient() {
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  TricklingClient(const TricklingClient&) = delete;
  TricklingClient& operator=(const TricklingClient&) = delete;

  bool Started() const { return started_; }
  // Waits for the trickle to end; true when the server ended it.
  bool CutByServer() {
    if (thread_.joinable()) thread_.join();
    return cut_;
  }

 private:
  void Trickle(Clock::time_point until) {
    for (int line = 0; Clock::now() < until; ++line) {
      // The pause between lines doubles as the watch for the server's close.
      pollfd watch{fd_, POLLIN | POLLRDHUP, 0};
      if (::poll(&watch, 1, 50) != 0 ||
          !SendAll(fd_, "X-Line-" + std::to_string(line) + ": still coming\r\n")) {
        cut_ = true;
        return;
      }
    }
  }

  int fd_ = -1;
  bool started_ = false;
  bool cut_ = false;
  std::thread thread_;
};

class LimitsTest : public ServerTest {
 protected:
  void SetUp() override {
    options.readDeadline = 300ms;
    options.maxBodyBytes = 1000;
    StartServer();
  }
};

TEST_F(LimitsTest, TricklingClientsOnEveryWorkerDoNotKeepOthersWaiting) {
  // Many of them, each sending a header line far more often
  // than any per-read timeout would notice.
  std::vector<std::unique_ptr<TricklingClient>> slow;
  for (int i = 0; i < 20; ++i) {
    slow.push_back(std::make_unique<TricklingClient>(server->Port(), 20s));
    ASSERT_TRUE(slow.back()->Started());
  }

  Call call;
  call.command = "echo";
  call.body = "through";
  call.readTimeout = 10s;  // the bound: far past the deadline, far short of the trickle
  Reply reply = Run(call);
  EXPECT_EQ(reply.error, httplib::Error::Success);
  EXPECT_EQ(reply.status, 200);
  ASSERT_EQ(reply.Frames().frames.size(), 1u);
  EXPECT_EQ(reply.Frames().frames[0].data, "through");

  for (auto& client : slow) EXPECT_TRUE(client->CutByServer());
}

TEST_F(LimitsTest, ASlowAnswerIsNotCutByTheReadDeadline) {
  // The deadline is for the request; an answer that takes longer goes on.
  Call call;
  call.command = "echo";
  call.body = "late";
  qkserver::Faults faults;
  faults.slowHeaders = 3 * options.readDeadline;
  server->SetFaults(faults);
  Reply reply = Run(call);
  EXPECT_EQ(reply.status, 200);
  ASSERT_EQ(reply.Frames().frames.size(), 1u);
  EXPECT_EQ(reply.Frames().frames[0].data, "late");
}

TEST_F(LimitsTest, ABodyOverTheCapIsRefusedWith413) {
  // The parameter block takes part of the cap; the command body the rest.
  const std::string head = qkframes::BuildRequestBody(Call().params, "");
  struct Case {
    size_t bodySize;
    int status;
  };
  const Case cases[] = {
      {1000 - head.size(), 200},
      {1000 - head.size() + 1, 413},
      {100000, 413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bodySize);
    Call call;
    call.command = "echo";
    call.body = std::string(c.bodySize, 'b');
    Reply reply = Run(call);
    EXPECT_EQ(reply.status, c.status);
    if (c.status == 413) {
      ASSERT_TRUE(reply.qkError);
      EXPECT_NE(reply.qkError->find("larger than 1000 bytes"), std::string::npos) << *reply.qkError;
    }
  }
  auto records = server->Requests();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].httpStatus, 413);
  EXPECT_TRUE(records[1].rawBody.empty());
}

TEST_F(LimitsTest, AChunkedBodyOverTheCapIsRefusedWith413) {
  // No length up front: the cap is found while the body comes in.
  const int fd = ConnectLoopback(server->Port());
  ASSERT_GE(fd, 0);
  const std::string chunk(600, 'c');
  std::string request =
      "POST /DORevEdo/demo/echo.qksvr HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nAPPID: app\r\n"
      "Transfer-Encoding: chunked\r\n\r\n";
  for (int i = 0; i < 3; ++i) request += "258\r\n" + chunk + "\r\n";
  request += "0\r\n\r\n";
  ASSERT_TRUE(SendAll(fd, request));
  std::string answer;
  char buffer[4096];
  for (;;) {
    pollfd watch{fd, POLLIN, 0};
    if (::poll(&watch, 1, 10000) <= 0) break;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<size_t>(n));
    if (answer.find("\r\n\r\n") != std::string::npos) break;
  }
  ::close(fd);
  EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
  EXPECT_NE(answer.find("QK_Error: "), std::string::npos) << answer;
  EXPECT_NE(answer.find("larger than 1000 bytes"), std::string::npos) << answer;
}

}  // namespace
}  // namespace servertest
