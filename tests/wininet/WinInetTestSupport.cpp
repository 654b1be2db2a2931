/*
 * Runs a loopback HTTP server and drives WinInet handles against it, turning asynchronous
 * completions into calls that a test can make in sequence. Client gives its connect and request
 * handles the recorder's address as context; the callback casts it back, appends an event under
 * the mutex and wakes the waiters. Send and Read count a request's completions before they start
 * and then wait for one more. Waits on a gate or a recorder end after kDeadline, so a lost
 * notification fails a test instead of hanging it. The recorder must outlive the client, whose
 * destructor waits on it for each remaining child handle.
 */
#include "WinInetTestSupport.h"

#include <WinInetTesting.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace wininet_test {

// The flag changes under the lock, so a waiter about to sleep cannot miss it. Nothing resets it: a
// Wait that comes later returns at once.
void Gate::Open() {
  std::lock_guard<std::mutex> lock(mu_);
  open_ = true;
  cv_.notify_all();
}

bool Gate::Wait() {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, kDeadline, [this] { return open_; });
}

namespace {
const char kPing[] = "/__ping";
}  // namespace

TestServer::TestServer() {
  server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    // The constructor's own probe is left out, or seen() would start with a request that no test
    // made.
    if (req.target == kPing) return httplib::Server::HandlerResponse::Unhandled;
    std::lock_guard<std::mutex> lock(mu_);
    seen_.push_back({req.method, req.target, req.version, req.headers, req.remote_port});
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Sessions that reuse one connection for many requests are seen as such.
  server_.set_keep_alive_max_count(1000);
  server_.set_tcp_nodelay(true);
  server_.Get(kPing, [](const httplib::Request&, httplib::Response& res) {
    res.set_content("", "text/plain");
  });
  // Bound on this thread before the loop starts, so port_ is already known to the ping below and
  // to the test.
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // Answered only once the server loop runs; stop() before that would not
  // stop it.
  httplib::Client ping("127.0.0.1", port_);
  EXPECT_TRUE(ping.Get(kPing)) << "test server did not start";
}

TestServer::~TestServer() { Stop(); }

void TestServer::Stop() {
  // The server waits for the connections that the layer keeps.
  zaz_wininet_testing::EndInternalThreadWhenIdle();
  server_.stop();
  // A test may call Stop and the destructor calls it again; after the first join the thread is no
  // longer joinable.
  if (thread_.joinable()) thread_.join();
}

std::vector<TestServer::Seen> TestServer::seen() {
  std::lock_guard<std::mutex> lock(mu_);
  return seen_;
}

// The port in addr stays 0, so bind picks a free one, and getsockname reads back which, in network
// byte order.
int RefusingPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);  // bound, never listened: connecting is refused
  return ntohs(addr.sin_port);
}

void CALLBACK Recorder::Callback(HINTERNET h, DWORD_PTR context, DWORD status, LPVOID info,
                                 DWORD length) {
  Recorder* self = reinterpret_cast<Recorder*>(context);
  Event e{h, context, status, {0, 0}, 0, length, std::this_thread::get_id()};
  // The length is checked before info is read as a structure, and the content is copied because
  // the event keeps no pointer to it.
  if ((status == INTERNET_STATUS_HANDLE_CREATED || status == INTERNET_STATUS_REQUEST_COMPLETE) &&
      length == sizeof(INTERNET_ASYNC_RESULT)) {
    e.result = *static_cast<INTERNET_ASYNC_RESULT*>(info);
  }
  if (status == INTERNET_STATUS_RESPONSE_RECEIVED && length == sizeof(DWORD)) {
    e.count = *static_cast<DWORD*>(info);
  }
  // Called without mu_ held, so a hook may use Count or Events; the mutex is not recursive.
  if (self->hook_) self->hook_(e);
  // Recording is the last thing done here: a test that sees the event may
  // let the recorder go.
  std::lock_guard<std::mutex> lock(self->mu_);
  self->events_.push_back(e);
  self->cv_.notify_all();
}

std::vector<Event> Recorder::All() {
  std::lock_guard<std::mutex> lock(mu_);
  return events_;
}

// Gives the index just after the newest HANDLE_CREATED whose result is h. With created 7, closing
// 7, created 7, sending 7 in the log, the scan from the end stops at i = 3, so only the last event
// belongs to the current 7. Without such an event the whole log counts. The caller holds mu_.
size_t Recorder::LifeStart(HINTERNET h) const {
  // A value comes back for a new handle once its HANDLE_CLOSING is made;
  // the HANDLE_CREATED that announced it starts its current life.
  for (size_t i = events_.size(); i > 0; --i) {
    const Event& e = events_[i - 1];
    if (e.status == INTERNET_STATUS_HANDLE_CREATED &&
        e.result.dwResult == reinterpret_cast<DWORD_PTR>(h)) {
      return i;
    }
  }
  return 0;
}

std::vector<Event> Recorder::EventsLocked(HINTERNET h) const {
  std::vector<Event> out;
  for (size_t i = LifeStart(h); i < events_.size(); ++i) {
    if (events_[i].handle == h) out.push_back(events_[i]);
  }
  return out;
}

size_t Recorder::CountLocked(HINTERNET h, DWORD status) const {
  size_t n = 0;
  for (const Event& e : EventsLocked(h)) n += e.status == status ? 1 : 0;
  return n;
}

std::vector<Event> Recorder::Events(HINTERNET h) {
  std::lock_guard<std::mutex> lock(mu_);
  return EventsLocked(h);
}

size_t Recorder::Count(HINTERNET h, DWORD status) {
  std::lock_guard<std::mutex> lock(mu_);
  return CountLocked(h, status);
}

bool Recorder::WaitCount(HINTERNET h, DWORD status, size_t n) {
  std::unique_lock<std::mutex> lock(mu_);
  // The predicate runs with mu_ held, hence CountLocked; Count would lock the mutex a second time.
  // A count already reached returns without sleeping.
  return cv_.wait_for(lock, kDeadline, [&] { return CountLocked(h, status) >= n; });
}

// done gets a copy of the events but runs under mu_, so it must not call the recorder's public
// readers.
bool Recorder::WaitFor(HINTERNET h, const std::function<bool(const std::vector<Event>&)>& done) {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, kDeadline, [&] { return done(EventsLocked(h)); });
}

// The lock is dropped between the wait and the search, which is fine for the n-th event because
// the log only grows. On false, result is left as the caller set it, and Send relies on that.
bool Recorder::WaitCompletion(HINTERNET h, size_t n, INTERNET_ASYNC_RESULT* result) {
  if (!WaitCount(h, INTERNET_STATUS_REQUEST_COMPLETE, n)) return false;
  std::lock_guard<std::mutex> lock(mu_);
  size_t seen = 0;
  for (const Event& e : EventsLocked(h)) {
    // The && keeps seen from moving on other statuses, so for n = 2 it is the second completion
    // that matches.
    if (e.status == INTERNET_STATUS_REQUEST_COMPLETE && ++seen == n) {
      *result = e.result;
      return true;
    }
  }
  return false;
}

// A null recorder suits only a client that makes no further handles, since Connect and Open use it
// unchecked. The callback is set on the root before any child exists, and the children inherit it.
Client::Client(Recorder* recorder, DWORD flags) : recorder_(recorder) {
  internet_ = InternetOpenA(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, flags);
  EXPECT_NE(internet_, nullptr) << GetLastError();
  if (internet_ != nullptr && recorder_ != nullptr) {
    EXPECT_NE(InternetSetStatusCallbackA(internet_, &Recorder::Callback),
              INTERNET_INVALID_STATUS_CALLBACK);
  }
}

Client::~Client() {
  // Children first, as a careful caller would.
  while (!handles_.empty()) Close(handles_.back());
  if (internet_ != nullptr) InternetCloseHandle(internet_);
}

HINTERNET Client::Connect(int port) {
  HINTERNET h = InternetConnectA(internet_, "127.0.0.1", static_cast<INTERNET_PORT>(port), "", "",
                                 INTERNET_SERVICE_HTTP, 0, recorder_->context());
  EXPECT_NE(h, nullptr) << GetLastError();
  if (h != nullptr) handles_.push_back(h);
  return h;
}

HINTERNET Client::Open(HINTERNET connect, const char* verb, const char* object, DWORD flags) {
  HINTERNET h = HttpOpenRequestA(connect, verb, object, "HTTP/1.1", nullptr, nullptr, flags,
                                 recorder_->context());
  EXPECT_NE(h, nullptr) << GetLastError();
  if (h != nullptr) handles_.push_back(h);
  return h;
}

HINTERNET Client::Request(int port, const char* verb, const char* object, DWORD flags) {
  // The connect handle enters handles_ ahead of the request, so the destructor, working from the
  // back, closes it after the request.
  return Open(Connect(port), verb, object, flags);
}

INTERNET_ASYNC_RESULT Client::Send(HINTERNET request, const std::string& body) {
  // Counted before the call, since the completion may arrive on another thread before
  // HttpSendRequestA returns. Blocking until then also keeps body alive for the transfer.
  const size_t before = recorder_->Count(request, INTERNET_STATUS_REQUEST_COMPLETE);
  // Stays in place if the wait runs out, so the caller does not see an error of 0.
  INTERNET_ASYNC_RESULT result = {0, ERROR_INTERNET_INTERNAL_ERROR};
  const BOOL ok = HttpSendRequestA(request, nullptr, 0, const_cast<char*>(body.data()),
                                   static_cast<DWORD>(body.size()));
  EXPECT_FALSE(ok);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_TRUE(recorder_->WaitCompletion(request, before + 1, &result));
  return result;
}

ReadResult Client::Read(HINTERNET request, DWORD size) {
  // On the heap: a read that never ends leaves them to the layer.
  auto slot = std::make_unique<ReadSlot>();
  slot->buffer.resize(size);
  INTERNET_BUFFERSA& ib = slot->ib;
  ib.dwStructSize = sizeof ib;
  ib.lpvBuffer = slot->buffer.data();
  ib.dwBufferLength = size;
  const size_t before = recorder_->Count(request, INTERNET_STATUS_REQUEST_COMPLETE);
  if (InternetReadFileExA(request, &ib, 0, recorder_->context())) {
    // dwBufferLength has gone from the room offered to the bytes received; 0 here means the end of
    // the body.
    return {true, 0, std::string(slot->buffer.data(), ib.dwBufferLength), false};
  }
  const DWORD error = GetLastError();
  if (error != ERROR_IO_PENDING) return {false, error, std::string(), false};
  INTERNET_ASYNC_RESULT result{};
  if (!recorder_->WaitCompletion(request, before + 1, &result)) {
    ADD_FAILURE() << "read never completed";
    // The layer may still write to the buffer and the structure, so they live on until the client
    // is destroyed, after its handles are closed.
    abandoned_.push_back(std::move(slot));
    return {false, ERROR_INTERNET_TIMEOUT, std::string(), true};
  }
  if (!result.dwResult) return {false, result.dwError, std::string(), true};
  EXPECT_LE(ib.dwBufferLength, size);
  return {true, 0, std::string(slot->buffer.data(), ib.dwBufferLength), true};
}

// Only an empty successful read ends the loop, as a read may bring fewer bytes than asked. On an
// error the bytes read so far are still returned.
std::string Client::ReadAll(HINTERNET request, DWORD size, DWORD* error) {
  std::string all;
  *error = 0;
  for (;;) {
    ReadResult r = Read(request, size);
    if (!r.ok) {
      *error = r.error;
      return all;
    }
    if (r.bytes.empty()) return all;
    all += r.bytes;
  }
}

void Client::CloseNow(HINTERNET h) {
  auto it = std::find(handles_.begin(), handles_.end(), h);
  if (it == handles_.end()) return;
  handles_.erase(it);
  EXPECT_TRUE(InternetCloseHandle(h));
}

// Does not close it: left in the list, the handle would be closed again by the destructor, which
// expects success.
void Client::Forget(HINTERNET h) {
  handles_.erase(std::remove(handles_.begin(), handles_.end(), h), handles_.end());
}

void Client::Close(HINTERNET h) {
  // Checked here as well as in CloseNow, because for a handle not in the list the wait below could
  // last the full 20 s.
  if (std::find(handles_.begin(), handles_.end(), h) == handles_.end()) return;
  CloseNow(h);
  // The recorder may be used until HANDLE_CLOSING, the last notification.
  EXPECT_TRUE(recorder_->WaitCount(h, INTERNET_STATUS_HANDLE_CLOSING, 1));
}

// Failure gives an empty string, so only error tells it from an empty header. Text that does not
// fit the buffer is a failure too.
std::string QueryText(HINTERNET request, DWORD level, DWORD* error) {
  char buffer[4096];
  DWORD length = sizeof buffer;
  if (!HttpQueryInfoA(request, level, buffer, &length, nullptr)) {
    if (error != nullptr) *error = GetLastError();
    return std::string();
  }
  if (error != nullptr) *error = 0;
  return std::string(buffer, length);
}

// Each byte depends only on its absolute position, so Pattern(10, 5) equals bytes 10 to 14 of
// Pattern(0, 15) and a body can be checked piece by piece. Positions 0, 1 and 2 give 0, 131 and
// 262 % 251 = 11; the sequence repeats after 251 bytes.
std::string Pattern(size_t offset, size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((offset + i) * 131 % 251);
  return s;
}

}  // namespace wininet_test
