#ifndef ZAZ_TOOLS_QKCMD_SERVER_COMMANDSERVER_H_
#define ZAZ_TOOLS_QKCMD_SERVER_COMMANDSERVER_H_

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/qkcmd-server/Faults.h"
#include "tools/qkcmd-server/RequestLog.h"

namespace qkserver {

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 0;             // 0: any free port
  std::string fixturesDir;  // empty: no fixture commands
  // The QK-COOKIE value that requests must carry; unset: any.
  std::optional<std::string> cookie;
  // Receives one line per request, never from two threads at once; unset:
  // quiet. Lines never hold the cookie.
  std::function<void(const std::string&)> log;
  // Receives the journal entry of each request (one line of JSON, see
  // FIXTURES.md) once its answer has ended, never from two threads at once;
  // unset: none.
  std::function<void(const std::string&)> journal;
  // Keeps the values of the QK-COOKIE and Cookie headers in the records and
  // the journal; otherwise they are masked. For tests of the cookie only:
  // whoever can read the journal then reads the cookie.
  bool showCookie = false;
  std::function<std::time_t()> clock;  // unset: the system clock
  // How long an idle kept-alive connection stays open; Stop may wait this
  // long for a client that keeps one open.
  int keepAliveSeconds = 2;
  // Requests served on one connection before the server closes it; clients
  // that keep their connection for a whole session never reconnect.
  size_t keepAliveRequests = 1000000;
  // A request, head and body, must be read whole within this time of its
  // connection's accept, or of the previous answer plus the keep-alive
  // time; else the connection is closed, so that slow clients hold no worker
  // for longer. Slow header lines do not extend it.
  std::chrono::milliseconds readDeadline{10000};
  // A larger request body is refused with HTTP 413.
  size_t maxBodyBytes = size_t{64} << 20;
  Faults faults;  // applied to every command from the start
};

// The reference command server: POST /DORevEdo/<module>/<command>.qksvr
// with the parameter block, answered in frames. Built-in commands of
// module "demo" (DemoCommands.h), fixture commands from a folder
// (FIXTURES.md), and test-only faults for all commands or one.
//
// Requests are checked in this order, each failure answered with HTTP 400
// and a "QK_Error" header saying what is wrong: Content-Type
// "application/x-www-form-urlencoded", the QK-COOKIE header (only when a
// cookie is required: a header with an empty value does not survive HTTP,
// so a missing one stands for an empty cookie), the APPID header, the
// parameter block, the X-Token and X-ETag values; a wrong cookie gets 403,
// an unknown command 404 ("unknown command <module>/<command>"), another
// method 405. GET /__admin/requests answers the journal of the requests
// kept (JSON; ?module=M&command=C selects), DELETE /__admin/requests
// forgets them; neither is journaled.
//
// Every connection gets a worker of its own as it is accepted (up to 1024
// at once); a stalled or delayed answer holds its worker until it ends or
// the server stops, a request that is slow to arrive only until its read
// deadline. A body over the size cap is refused with HTTP 413.
//
// Start and Stop belong to one thread; everything else may be called from
// any thread while the server runs.
class CommandServer {
 public:
  explicit CommandServer(ServerOptions options = {});
  ~CommandServer();  // stops
  CommandServer(const CommandServer&) = delete;
  CommandServer& operator=(const CommandServer&) = delete;

  // Binds and starts serving. False with a reason in *error when the
  // address cannot be bound or the server already runs.
  bool Start(std::string* error = nullptr);
  // The port bound by the last Start.
  int Port() const;
  // Ends every stall and delay, closes the socket and joins every thread
  // of the server. Safe to call twice.
  void Stop();

  // Faults for every command, or for one (which then replaces the global
  // ones for it).
  void SetFaults(const Faults& faults);
  void SetFaults(const std::string& module, const std::string& command, const Faults& faults);
  void ClearFaults();

  // The version time of the versioned demo commands (default: the time the
  // server was made).
  void SetVersionTime(std::time_t version);
  std::time_t VersionTime() const;

  size_t RequestCount(const std::string& module, const std::string& command) const;
  size_t RequestCount() const;
  std::vector<RequestRecord> Requests() const;
  // Forgets the records kept so far; counts go on.
  void ClearRequests();
  bool WaitForRequests(size_t total, std::chrono::milliseconds timeout) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qkserver

#endif  // ZAZ_TOOLS_QKCMD_SERVER_COMMANDSERVER_H_
