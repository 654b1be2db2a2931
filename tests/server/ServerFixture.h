#ifndef ZAZ_TESTS_SERVER_SERVERFIXTURE_H_
#define ZAZ_TESTS_SERVER_SERVERFIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ServerClient.h"
#include "tools/qkcmd-server/CommandServer.h"

namespace servertest {

// A server on a free loopback port with a fixed clock and its log lines kept.
class ServerTest : public ::testing::Test {
 protected:
  static constexpr std::time_t kNow = 1706700000;

  ServerTest() {
    options.clock = [] { return kNow; };
    options.log = [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(linesMu);
      logged.push_back(line);
    };
  }

  void StartServer() {
    server = std::make_unique<qkserver::CommandServer>(options);
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
  }

  Reply Run(const Call& call) { return Send(server->Port(), call); }

  Reply Run(const std::string& command, const std::string& body = "x") {
    Call call;
    call.command = command;
    call.body = body;
    return Run(call);
  }

  std::vector<std::string> LogLines() {
    std::lock_guard<std::mutex> lock(linesMu);
    return logged;
  }

  // The server goes first, so that nothing logs into a destroyed list.
  std::mutex linesMu;
  std::vector<std::string> logged;
  qkserver::ServerOptions options;
  std::unique_ptr<qkserver::CommandServer> server;
};

}  // namespace servertest

#endif  // ZAZ_TESTS_SERVER_SERVERFIXTURE_H_
