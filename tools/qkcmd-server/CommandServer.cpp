#include "tools/qkcmd-server/CommandServer.h"

#include <httplib.h>
#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "tools/qkcmd-server/Answer.h"
#include "tools/qkcmd-server/CommandContext.h"
#include "tools/qkcmd-server/DemoCommands.h"
#include "tools/qkcmd-server/FixtureCommands.h"
#include "tools/qkcmd-server/Journal.h"
#include "tools/qkcmd-server/ReadDeadlines.h"
#include "tools/qkcmd-server/Sockets.h"
#include "tools/qkcmd-server/StopSignal.h"
#include "tools/qkcmd-server/WatchedPool.h"

namespace qkserver {
namespace {

constexpr const char* kPrefix = "/DORevEdo/";
constexpr const char* kSuffix = ".qksvr";
constexpr const char* kFormType = "application/x-www-form-urlencoded";
constexpr const char* kFrameType = "application/octet-stream";
constexpr const char* kJournalPath = "/__admin/requests";
// A body past this size is handed back to the system once its request is
// done, rather than left in the allocator's free lists.
constexpr size_t kLargeBody = 1u << 20;
// Connections served at once; past these, a connection waits for a worker
// (and its read deadline runs while it waits).
constexpr size_t kMaxWorkers = 1024;
// httplib listens with a backlog of 5, which a burst of clients overflows.
constexpr int kBacklog = 1024;
// Noise before each frame under the garbage fault: no 0x02, so readers
// skip it, but 0x03 and 0x04, which must not confuse them.
constexpr char kGarbage[] = "\xff\x00\x03\x04noise\r\n";
constexpr size_t kGarbageSize = sizeof kGarbage - 1;
// How far the short-length fault's Content-Length overstates the body.
constexpr size_t kShortBy = 1000;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool PercentDecode(std::string_view in, std::string* out) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out->push_back(in[i]);
      continue;
    }
    if (i + 2 >= in.size()) return false;
    int hi = HexDigit(in[i + 1]), lo = HexDigit(in[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

// "/DORevEdo/<module>/<command>.qksvr", each segment percent-decoded.
bool SplitCommandPath(std::string_view path, std::string* module, std::string* command) {
  std::string_view prefix = kPrefix, suffix = kSuffix;
  if (path.substr(0, prefix.size()) != prefix) return false;
  path.remove_prefix(prefix.size());
  size_t slash = path.find('/');
  if (slash == std::string_view::npos || slash == 0) return false;
  std::string_view first = path.substr(0, slash), second = path.substr(slash + 1);
  if (second.find('/') != std::string_view::npos || second.size() <= suffix.size() ||
      second.substr(second.size() - suffix.size()) != suffix) {
    return false;
  }
  second.remove_suffix(suffix.size());
  return PercentDecode(first, module) && PercentDecode(second, command) && !module->empty() &&
         !command->empty();
}

// Compares without an early exit, so that timing tells nothing of the cookie.
bool SameSecret(const std::string& a, const std::string& b) {
  unsigned diff = a.size() == b.size() ? 0u : 1u;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char other = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned char>(a[i]) ^ other;
  }
  return diff == 0;
}

// httplib's own stop() does nothing until the accept loop has begun, so a
// Stop right after Start would leave the loop running; closing the socket
// directly ends the loop wherever it is, or makes it end at once.
class Listener : public httplib::Server {
 public:
  // Listening again on a listening socket only changes its backlog.
  bool SetBacklog(int backlog) { return ::listen(svr_sock_, backlog) == 0; }
  void Close() {
    socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) {
      ::shutdown(sock, SHUT_RDWR);
      ::close(sock);
    }
  }
};

constexpr const char* kMasked = "(hidden)";

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// httplib files the connection's addresses among the request headers.
bool IsAddressEntry(const std::string& name) {
  return name == "LOCAL_ADDR" || name == "LOCAL_PORT" || name == "REMOTE_ADDR" ||
         name == "REMOTE_PORT";
}

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// What every record holds, whatever becomes of the request.
RequestRecord RecordOf(const httplib::Request& req, bool showCookie) {
  RequestRecord record;
  record.receivedMs = NowMs();
  record.method = req.method;
  record.target = req.target;
  for (const auto& [name, value] : req.headers) {
    if (IsAddressEntry(name)) continue;
    const bool secret = SameName(name, "QK-COOKIE") || SameName(name, "Cookie");
    record.headers.emplace_back(name, secret && !showCookie ? kMasked : value);
  }
  return record;
}

std::string CookieWord(const RequestRecord& r) {
  if (!r.cookieMatched) return "cookie:unchecked";
  return *r.cookieMatched ? "cookie:matched" : "cookie:rejected";
}

// One streamed answer: frames go out one at a time, shaped by the faults.
struct Outgoing {
  Answer answer;
  Faults faults;
  RequestRecord record;
  size_t nextFrame = 0;
  int frameNo = 0;
  Bytes pending;
  size_t pendingPos = 0;
  size_t sent = 0;

  std::optional<Bytes> NextFrame() {
    if (nextFrame < answer.frames.size()) return std::move(answer.frames[nextFrame++]);
    if (answer.generator) return answer.generator();
    return std::nullopt;
  }

  bool CutReached() const { return faults.cutAfterFrame && frameNo >= *faults.cutAfterFrame; }

  bool PendingSent() const { return pendingPos == pending.size(); }

  // Makes `frame` the pending piece, spoilt or led by noise as the faults say.
  void Load(Bytes frame) {
    if (++frameNo == faults.badChecksumFrame && frame.size() > 1) frame[1]++;
    pending.clear();
    pendingPos = 0;
    if (faults.garbage) pending.append(kGarbage, kGarbageSize);
    pending += frame;
  }

  // How much of the pending piece the next write may carry.
  size_t WriteSize() const {
    size_t n = pending.size() - pendingPos;
    if (faults.dripBytes > 0) n = std::min(n, faults.dripBytes);
    if (faults.closeAfter) n = std::min(n, *faults.closeAfter - sent);
    return n;
  }

  // Makes every frame now, for an answer whose length goes out first, and
  // returns the length it announces: kShortBy beyond what will be sent.
  size_t MakeAllFrames() {
    std::vector<Bytes> frames;
    try {
      while (auto frame = NextFrame()) frames.push_back(std::move(*frame));
    } catch (const std::exception&) {
      // what could be made goes out, still short of the length
    }
    answer.frames = std::move(frames);
    answer.generator = nullptr;
    nextFrame = 0;
    size_t length = kShortBy;
    for (const Bytes& frame : answer.frames) length += frame.size();
    if (faults.garbage) length += answer.frames.size() * kGarbageSize;
    return length;
  }
};

// What loading the next frame came to.
enum class FrameStep { kReady, kEnd, kAbort };

}  // namespace

struct CommandServer::Impl {
  explicit Impl(ServerOptions o) : options(std::move(o)), fixtures(options.fixturesDir) {
    if (!options.clock) options.clock = [] { return std::time(nullptr); };
    version = options.clock();
    globalFaults = options.faults;
  }

  void Handle(const httplib::Request& req, httplib::Response& res,
              const httplib::ContentReader& reader);
  // By reference, so that a caller may build `why` from the record it
  // hands over in the same call.
  void Reject(RequestRecord&& record, int status, const std::string& why, httplib::Response& res);
  void Send(RequestRecord record, const Faults& faults, Answer answer, const Peer& peer,
            httplib::Response& res);
  void Stream(RequestRecord record, const Faults& faults, Answer answer, const Peer& peer,
              httplib::Response& res);
  // Writes the next piece of a streamed answer. False ends the connection
  // at once; a clean end of the body calls sink.done().
  bool Pump(Outgoing& out, const Peer& peer, httplib::DataSink& sink);
  FrameStep LoadNextFrame(Outgoing& out);
  bool WritePiece(Outgoing& out, httplib::DataSink& sink);
  // Holds a stalled answer until the server stops or its client goes away:
  // a stall must not keep its worker from the requests after it.
  void Stall(const Peer& peer);
  Faults FaultsFor(const std::string& module, const std::string& command) const;
  std::time_t Version() const {
    std::lock_guard<std::mutex> lock(mu);
    return version;
  }
  void LogLine(const RequestRecord& record, size_t bytes, bool complete);

  ServerOptions options;
  FixtureCommands fixtures;
  DemoCommands demo;
  StopSignal stop;
  RequestLog requests;
  std::mutex logMu;  // one log line at a time

  mutable std::mutex mu;  // guards the faults and the version time
  Faults globalFaults;
  std::map<std::string, Faults> commandFaults;  // "module/command"
  std::time_t version = 0;

  std::mutex stallMu;     // guards `stalled`
  std::set<int> stalled;  // the sockets of stalled answers; Stop() shuts them down

  // Set while the server runs; the workers that use it end before it goes.
  std::unique_ptr<ReadDeadlines> deadlines;
  std::atomic<bool> largeBodySeen{false};

  std::unique_ptr<Listener> http;
  std::thread listener;
  int port = 0;
};

Faults CommandServer::Impl::FaultsFor(const std::string& module, const std::string& command) const {
  std::lock_guard<std::mutex> lock(mu);
  auto it = commandFaults.find(module + "/" + command);
  return it == commandFaults.end() ? globalFaults : it->second;
}

void CommandServer::Impl::LogLine(const RequestRecord& record, size_t bytes, bool complete) {
  // The stored record holds what came after the copy: the frames' times.
  const std::optional<RequestRecord> stored = requests.NoteEnd(record.serial, bytes, complete);
  if (options.journal) {
    RequestRecord entry = stored ? *stored : record;
    entry.answerBytes = bytes;
    entry.whole = complete;
    const std::string line = JournalLine(entry);
    std::lock_guard<std::mutex> lock(logMu);
    options.journal(line);
  }
  if (!options.log) return;
  const RequestRecord& r = record;
  std::string line = r.method + " " + Printable(r.target, 300) + " " +
                     std::to_string(r.httpStatus) + " " + std::to_string(bytes) + " bytes " +
                     CookieWord(r);
  if (!complete) line += " aborted";
  if (!r.faults.empty()) line += " faults:" + r.faults;
  if (!r.qkError.empty()) line += " QK_Error: " + r.qkError;
  std::lock_guard<std::mutex> lock(logMu);
  options.log(line);
}

void CommandServer::Impl::Reject(RequestRecord&& record, int status, const std::string& why,
                                 httplib::Response& res) {
  Answer answer = Answer::HttpError(status, why);
  record.httpStatus = status;
  record.qkError = answer.qkError;
  record.serial = requests.Add(record);
  res.status = status;
  res.set_header("QK_Error", answer.qkError);
  res.set_content(answer.plainBody, "text/plain");
  LogLine(record, answer.plainBody.size(), true);
}

void CommandServer::Impl::Handle(const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader& reader) {
  RequestRecord record = RecordOf(req, options.showCookie);
  const Peer peer{req.remote_addr, req.remote_port};
  const size_t cap = options.maxBodyBytes;
  // One buffer of the announced size, not a doubling series of them.
  const unsigned long long announced =
      std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10);
  if (announced <= cap) record.rawBody.reserve(static_cast<size_t>(announced));
  bool tooLarge = false;
  bool whole = reader([&record, &tooLarge, cap](const char* data, size_t n) {
    // The rest of an oversized body is read and dropped, so that the client
    // is not cut off mid-send and gets the refusal; the read deadline
    // bounds how long that takes.
    if (tooLarge || n > cap - record.rawBody.size()) {
      tooLarge = true;
      return true;
    }
    record.rawBody.append(data, n);
    return true;
  });
  if (deadlines) deadlines->RequestRead(peer);
  if (record.rawBody.size() > kLargeBody) largeBodySeen = true;
  if (tooLarge || res.status == 413) {
    record.rawBody.clear();
    return Reject(std::move(record), 413,
                  "the request body is larger than " + std::to_string(cap) + " bytes", res);
  }
  if (!whole) return Reject(std::move(record), 400, "the request body could not be read", res);

  std::string_view target = req.target;
  size_t question = target.find('?');
  std::string query(question == std::string_view::npos ? std::string_view()
                                                       : target.substr(question + 1));
  if (!SplitCommandPath(target.substr(0, question), &record.module, &record.command)) {
    return Reject(std::move(record), 404, "unknown path " + std::string(target.substr(0, question)),
                  res);
  }
  record.hasHttpCookie = req.has_header("Cookie");
  record.contentType = req.get_header_value("Content-Type");
  record.hasCookie = req.has_header("QK-COOKIE");
  record.appId = req.get_header_value("APPID");
  if (options.cookie) {
    record.cookieMatched =
        record.hasCookie && SameSecret(req.get_header_value("QK-COOKIE"), *options.cookie);
  }
  if (!req.has_header("Content-Type")) {
    return Reject(std::move(record), 400, "missing Content-Type header", res);
  }
  if (req.get_header_value_count("Content-Type") > 1) {
    return Reject(std::move(record), 400, "more than one Content-Type header", res);
  }
  if (record.contentType != kFormType) {
    return Reject(std::move(record), 400,
                  "Content-Type must be " + std::string(kFormType) + ", not " + record.contentType,
                  res);
  }
  // HTTP stacks drop a header whose value is empty, so a missing QK-COOKIE
  // is what an empty cookie looks like here: fine unless one is required.
  if (options.cookie && !record.hasCookie) {
    return Reject(std::move(record), 400, "missing QK-COOKIE header", res);
  }
  if (!req.has_header("APPID")) return Reject(std::move(record), 400, "missing APPID header", res);

  CommandContext context;
  std::string error;
  if (!qkframes::ParseRequestBody(record.rawBody, &context.request, &error)) {
    return Reject(std::move(record), 400, "bad parameter block: " + error, res);
  }
  record.paramsOk = true;
  record.params = context.request.params;
  record.body = context.request.body;
  if (!qkframes::IsToken(record.params.token)) {
    return Reject(std::move(record), 400, "X-Token '" + record.params.token + "' is not a GUID",
                  res);
  }
  if (!qkframes::ParseWireTime(record.params.etag)) {
    return Reject(std::move(record), 400, "X-ETag '" + record.params.etag + "' is not a time", res);
  }
  if (record.cookieMatched == false) return Reject(std::move(record), 403, "cookie rejected", res);

  context.now = options.clock();
  context.version = Version();
  context.appId = record.appId;
  context.query = std::move(query);
  Faults faults = FaultsFor(record.module, record.command);
  std::optional<Answer> answer;
  try {
    answer = fixtures.Run(record.module, record.command, context, &faults);
    if (!answer && record.module == "demo") answer = demo.Run(record.command, context);
  } catch (const std::exception& e) {
    return Reject(std::move(record), 500, std::string("cannot make the answer: ") + e.what(), res);
  }
  if (!answer) {
    return Reject(std::move(record), 404, "unknown command " + record.module + "/" + record.command,
                  res);
  }
  Send(std::move(record), faults, std::move(*answer), peer, res);
}

void CommandServer::Impl::Send(RequestRecord record, const Faults& faults, Answer answer,
                               const Peer& peer, httplib::Response& res) {
  if (faults.httpStatus != 0) {
    answer.httpStatus = faults.httpStatus;
    answer.qkError = Printable(faults.statusError);
  }
  const bool redirect = !faults.redirectUrl.empty();
  record.httpStatus = redirect ? faults.redirectCode : answer.httpStatus;
  record.qkError = answer.qkError;
  record.faults = faults.Describe();
  const size_t serial = requests.Add(record);
  record.serial = serial;

  if (faults.slowHeaders.count() > 0 && stop.WaitFor(faults.slowHeaders)) {
    res.status = 503;  // stopping: the connection goes away anyway
    return;
  }
  if (!faults.setCookie.empty()) res.set_header("Set-Cookie", faults.setCookie);
  if (!answer.qkError.empty()) res.set_header("QK_Error", answer.qkError);
  if (redirect) {
    res.status = faults.redirectCode;
    res.set_header("Location", faults.redirectUrl);
    res.set_content(std::string(), "text/plain");
    LogLine(record, 0, true);
    return;
  }
  res.status = answer.httpStatus;
  if (answer.frames.empty() && !answer.generator) {
    res.set_content(answer.plainBody, "text/plain");
    LogLine(record, answer.plainBody.size(), true);
    return;
  }
  if (!answer.generator && !faults.ShapesBody()) {
    Bytes body;
    for (const Bytes& frame : answer.frames) body += frame;
    res.set_content(body, kFrameType);
    LogLine(record, body.size(), true);
    return;
  }
  Stream(std::move(record), faults, std::move(answer), peer, res);
}

void CommandServer::Impl::Stall(const Peer& peer) {
  const int fd = ConnectionSocket(port, peer);
  {
    std::lock_guard<std::mutex> lock(stallMu);
    if (stop.Raised()) return;
    if (fd >= 0) stalled.insert(fd);
  }
  if (fd < 0) return stop.Wait();
  // The client's close, or our shutdown in Stop(), ends the wait.
  pollfd watch{fd, POLLRDHUP, 0};
  while (::poll(&watch, 1, -1) < 0 && errno == EINTR) {
  }
  std::lock_guard<std::mutex> lock(stallMu);
  stalled.erase(fd);
}

bool CommandServer::Impl::Pump(Outgoing& out, const Peer& peer, httplib::DataSink& sink) {
  if (out.faults.stall) {
    Stall(peer);
    return false;
  }
  if (out.PendingSent()) {
    switch (LoadNextFrame(out)) {
      case FrameStep::kAbort:
        return false;
      case FrameStep::kEnd:
        sink.done();
        return true;
      case FrameStep::kReady:
        break;
    }
  }
  return WritePiece(out, sink);
}

FrameStep CommandServer::Impl::LoadNextFrame(Outgoing& out) {
  const Faults& f = out.faults;
  std::optional<Bytes> frame;
  if (!out.CutReached()) {
    try {
      frame = out.NextFrame();
    } catch (const std::exception&) {
      return FrameStep::kAbort;  // a frame that cannot be made ends the answer short
    }
  }
  if (!frame) {
    // Short of the announced length, or the close that ends a body without
    // one.
    return f.shortLength || f.cutAfterFrame ? FrameStep::kAbort : FrameStep::kEnd;
  }
  if (out.frameNo > 0 && f.pause.count() > 0 && stop.WaitFor(f.pause)) return FrameStep::kAbort;
  out.Load(std::move(*frame));
  return FrameStep::kReady;
}

bool CommandServer::Impl::WritePiece(Outgoing& out, httplib::DataSink& sink) {
  const Faults& f = out.faults;
  const size_t n = out.WriteSize();
  // Noted before the write, so that a client holding the frame always finds
  // its time in the log.
  if (out.pendingPos + n == out.pending.size()) requests.NoteFrameSent(out.record.serial);
  if (n > 0 && !sink.write(out.pending.data() + out.pendingPos, n)) return false;
  out.pendingPos += n;
  out.sent += n;
  if (f.closeAfter && out.sent >= *f.closeAfter) return false;
  return !(f.dripBytes > 0 && stop.WaitFor(f.dripDelay));
}

void CommandServer::Impl::Stream(RequestRecord record, const Faults& faults, Answer answer,
                                 const Peer& peer, httplib::Response& res) {
  auto out = std::make_shared<Outgoing>();
  out->answer = std::move(answer);
  out->faults = faults;
  out->record = std::move(record);
  auto pump = [this, out, peer](httplib::DataSink& sink) { return Pump(*out, peer, sink); };
  auto done = [this, out](bool success) { LogLine(out->record, out->sent, success); };

  if (faults.shortLength) {
    res.set_content_provider(
        out->MakeAllFrames(), kFrameType,
        [pump](size_t, size_t, httplib::DataSink& sink) { return pump(sink); }, done);
  } else if (faults.cutAfterFrame) {
    // No length and no chunks: the body ends where the connection closes,
    // so the answer is whole as far as HTTP goes.
    res.set_header("Connection", "close");
    res.set_content_provider(
        kFrameType, [pump](size_t, httplib::DataSink& sink) { return pump(sink); }, done);
  } else {
    res.set_chunked_content_provider(
        kFrameType, [pump](size_t, httplib::DataSink& sink) { return pump(sink); }, done);
  }
}

CommandServer::CommandServer(ServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

CommandServer::~CommandServer() { Stop(); }

bool CommandServer::Start(std::string* error) {
  Impl& s = *impl_;
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (s.http) return fail("the server already runs");
  s.stop.Reset();
  auto http = std::make_unique<Listener>();
  s.deadlines = std::make_unique<ReadDeadlines>(s.options.readDeadline,
                                                std::chrono::seconds(s.options.keepAliveSeconds));
  http->new_task_queue = [&s] { return new WatchedPool(kMaxWorkers, s.port, *s.deadlines); };
  // Each answer ends the deadline of its request; the next one's starts.
  http->set_logger([&s](const httplib::Request& req, const httplib::Response&) {
    s.deadlines->AnswerSent(Peer{req.remote_addr, req.remote_port});
    if (s.largeBodySeen.exchange(false)) ::malloc_trim(0);
  });
  http->set_read_timeout(s.options.readDeadline);
  http->set_tcp_nodelay(true);
  // Without SO_REUSEPORT (httplib's default sets it), a port in use fails to
  // bind instead of being shared.
  http->set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  http->set_keep_alive_timeout(s.options.keepAliveSeconds);
  http->set_keep_alive_max_count(std::max<size_t>(s.options.keepAliveRequests, 1));
  http->set_payload_max_length(s.options.maxBodyBytes);
  http->Post(".*", [&s](const httplib::Request& req, httplib::Response& res,
                        const httplib::ContentReader& reader) { s.Handle(req, res, reader); });
  http->Get(kJournalPath, [&s](const httplib::Request& req, httplib::Response& res) {
    s.deadlines->RequestRead(Peer{req.remote_addr, req.remote_port});
    res.set_content(JournalArray(s.requests.Records(), req.get_param_value("module"),
                                 req.get_param_value("command")),
                    "application/json");
  });
  http->Delete(kJournalPath, [&s](const httplib::Request& req, httplib::Response& res) {
    s.deadlines->RequestRead(Peer{req.remote_addr, req.remote_port});
    s.requests.Clear();
    res.status = 204;
  });
  auto wrongMethod = [&s](const httplib::Request& req, httplib::Response& res) {
    s.deadlines->RequestRead(Peer{req.remote_addr, req.remote_port});
    RequestRecord record = RecordOf(req, s.options.showCookie);
    std::string_view target = req.target;
    SplitCommandPath(target.substr(0, target.find('?')), &record.module, &record.command);
    s.Reject(std::move(record), 405, "commands are sent with POST", res);
  };
  http->Get(".*", wrongMethod);
  http->Put(".*", wrongMethod);
  http->Delete(".*", wrongMethod);
  int port = s.options.port;
  if (port == 0) {
    port = http->bind_to_any_port(s.options.host);
  } else if (!http->bind_to_port(s.options.host, port)) {
    port = -1;
  }
  if (port <= 0 || !http->SetBacklog(kBacklog)) {
    s.deadlines.reset();
    return fail("cannot listen on " + s.options.host + ":" + std::to_string(s.options.port));
  }
  s.port = port;
  s.http = std::move(http);
  s.listener = std::thread([server = s.http.get()] { server->listen_after_bind(); });
  return true;
}

int CommandServer::Port() const { return impl_->port; }

void CommandServer::Stop() {
  Impl& s = *impl_;
  if (!s.http) return;
  s.stop.Raise();
  {
    std::lock_guard<std::mutex> lock(s.stallMu);
    for (int fd : s.stalled) ::shutdown(fd, SHUT_RDWR);
  }
  s.http->Close();
  if (s.listener.joinable()) s.listener.join();
  s.http.reset();
  s.deadlines.reset();
}

void CommandServer::SetFaults(const Faults& faults) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->globalFaults = faults;
}

void CommandServer::SetFaults(const std::string& module, const std::string& command,
                              const Faults& faults) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->commandFaults[module + "/" + command] = faults;
}

void CommandServer::ClearFaults() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->globalFaults = Faults();
  impl_->commandFaults.clear();
}

void CommandServer::SetVersionTime(std::time_t version) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->version = version;
}

std::time_t CommandServer::VersionTime() const { return impl_->Version(); }

size_t CommandServer::RequestCount(const std::string& module, const std::string& command) const {
  return impl_->requests.Count(module, command);
}

size_t CommandServer::RequestCount() const { return impl_->requests.Total(); }

std::vector<RequestRecord> CommandServer::Requests() const { return impl_->requests.Records(); }

void CommandServer::ClearRequests() { impl_->requests.Clear(); }

bool CommandServer::WaitForRequests(size_t total, std::chrono::milliseconds timeout) const {
  return impl_->requests.WaitForTotal(total, timeout);
}

}  // namespace qkserver
