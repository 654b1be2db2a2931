// zaz-e2e-server: the reference command server for the end-to-end suite,
// with a control port through which the tests (native, or under Wine) set
// faults and read what the server saw.
//
//   zaz-e2e-server --ready FILE [--cookie VALUE] [--fixtures DIR]
//
// Binds its ports on 127.0.0.1, then leaves a child serving and writes
// FILE ("server=HOST:PORT", "other=HOST:PORT", "control=HOST:PORT",
// "pid=N") before the parent exits, so a script that runs it can go on at
// once. SIGTERM ends the child. "other" is a second command server with the
// same commands, for answers that point elsewhere.
//
// Control protocol: one line in, one line out, on a connection each.
//   count MODULE COMMAND      -> N
//   wait MODULE COMMAND N MS  -> N' once the command has N requests (or MS
//                                passed; N' tells which)
//   faults MODULE COMMAND LIST -> ok | error TEXT   (LIST as --fault takes,
//                                the rest of the line)
//   total [other]             -> N, every request the (other) server saw
//   clear                     -> ok
//   version EPOCH             -> ok
//   last MODULE COMMAND       -> key=value fields separated by tabs, or none
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/qkcmd-server/CommandServer.h"
#include "tools/qkcmd-server/Faults.h"

namespace {

int Listen(int* pPort) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return -1;
  }
  *pPort = ntohs(addr.sin_port);
  return fd;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string Describe(const qkserver::RequestRecord& r) {
  std::ostringstream out;
  out << "method=" << r.method << "\ttarget=" << r.target << "\tappid=" << r.appId
      << "\tcontent-type=" << r.contentType << "\tcookie=" << (r.hasCookie ? 1 : 0)
      << "\tcookie-matched="
      << (r.cookieMatched.has_value() ? (*r.cookieMatched ? "1" : "0") : "unset")
      << "\thttp-cookie=" << (r.hasHttpCookie ? 1 : 0) << "\tparams-ok=" << (r.paramsOk ? 1 : 0)
      << "\tcachekey=" << r.params.cacheKey << "\tetag=" << r.params.etag
      << "\tlang=" << r.params.lang << "\tuid=" << r.params.uid << "\ttoken=" << r.params.token
      << "\tbody=" << Hex(r.body) << "\tstatus=" << r.httpStatus << "\tsent=";
  for (size_t i = 0; i < r.frameSentMs.size(); ++i) out << (i ? "," : "") << r.frameSentMs[i];
  return out.str();
}

std::string Answer(qkserver::CommandServer& server, qkserver::CommandServer& other,
                   const std::string& line) {
  std::istringstream in(line);
  std::string verb, module, command;
  in >> verb;
  if (verb == "count") {
    in >> module >> command;
    return std::to_string(server.RequestCount(module, command));
  }
  if (verb == "wait") {
    size_t want = 0;
    long ms = 0;
    in >> module >> command >> want >> ms;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Every new request of any command wakes the wait once.
    for (;;) {
      const size_t total = server.RequestCount();
      const size_t count = server.RequestCount(module, command);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (count >= want || left.count() <= 0 || !server.WaitForRequests(total + 1, left))
        return std::to_string(server.RequestCount(module, command));
    }
  }
  if (verb == "total") {
    std::string which;
    in >> which;
    return std::to_string((which == "other" ? other : server).RequestCount());
  }
  if (verb == "faults") {
    std::string list;
    in >> module >> command >> std::ws;
    std::getline(in, list);
    qkserver::Faults faults;
    std::string error;
    if (!qkserver::ParseFaults(list, &faults, &error)) return "error " + error;
    server.SetFaults(module, command, faults);
    return "ok";
  }
  if (verb == "clear") {
    server.ClearFaults();
    return "ok";
  }
  if (verb == "version") {
    long long epoch = 0;
    in >> epoch;
    server.SetVersionTime(static_cast<std::time_t>(epoch));
    return "ok";
  }
  if (verb == "last") {
    in >> module >> command;
    const auto records = server.Requests();
    for (auto it = records.rbegin(); it != records.rend(); ++it)
      if (it->module == module && it->command == command) return Describe(*it);
    return "none";
  }
  return "error unknown verb";
}

void AnswerOne(qkserver::CommandServer& server, qkserver::CommandServer& other, int fd) {
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  const std::string reply = Answer(server, other, line) + "\n";
  ssize_t sent = 0;
  while (sent < static_cast<ssize_t>(reply.size())) {
    const ssize_t n = ::write(fd, reply.data() + sent, reply.size() - sent);
    if (n <= 0) break;
    sent += n;
  }
  ::close(fd);
}

// Each control connection on a thread of its own: one test's bounded wait
// must not hold up another test's count.
void Serve(qkserver::CommandServer& server, qkserver::CommandServer& other, int listenFd) {
  for (;;) {
    const int fd = ::accept(listenFd, nullptr, nullptr);
    if (fd < 0) continue;
    std::thread([&server, &other, fd] { AnswerOne(server, other, fd); }).detach();
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string readyFile;
  qkserver::ServerOptions options;
  options.keepAliveSeconds = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--ready")
      readyFile = argv[i + 1];
    else if (name == "--cookie")
      options.cookie = std::string(argv[i + 1]);
    else if (name == "--fixtures")
      options.fixturesDir = argv[i + 1];
  }
  if (readyFile.empty()) {
    std::cerr << "usage: zaz-e2e-server --ready FILE [--cookie VALUE] [--fixtures DIR]\n";
    return 2;
  }
  // The child serves; the parent returns once the ports are written.
  int ready[2];
  if (::pipe(ready) != 0) return 1;
  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child > 0) {
    ::close(ready[1]);
    char status = 0;
    const bool ok = ::read(ready[0], &status, 1) == 1 && status == 'k';
    return ok ? 0 : 1;
  }
  ::close(ready[0]);
  ::setsid();
  std::signal(SIGPIPE, SIG_IGN);

  qkserver::CommandServer server(options);
  qkserver::CommandServer other(options);
  std::string error;
  int controlPort = 0;
  const int controlFd = Listen(&controlPort);
  if (controlFd < 0 || !server.Start(&error) || !other.Start(&error)) {
    std::cerr << "zaz-e2e-server: " << error << "\n";
    return 1;
  }
  {
    const std::string temp = readyFile + ".tmp";
    std::ofstream out(temp, std::ios::trunc);
    out << "server=127.0.0.1:" << server.Port() << "\nother=127.0.0.1:" << other.Port()
        << "\ncontrol=127.0.0.1:" << controlPort << "\npid=" << ::getpid() << "\n";
    out.close();
    if (!out || std::rename(temp.c_str(), readyFile.c_str()) != 0) return 1;
  }
  const char ok = 'k';
  if (::write(ready[1], &ok, 1) != 1) return 1;
  ::close(ready[1]);
  // The standard streams may belong to the script that started us.
  std::freopen("/dev/null", "r", stdin);
  std::freopen("/dev/null", "w", stdout);
  // Sanitizer reports of the server itself go where ZAZ_E2E_SERVER_LOG says.
  const char* log = std::getenv("ZAZ_E2E_SERVER_LOG");
  std::freopen(log != nullptr ? log : "/dev/null", "a", stderr);
  Serve(server, other, controlFd);
  return 0;
}
