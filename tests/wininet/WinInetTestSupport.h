// An in-process HTTP server on loopback, a recorder of status callbacks and
// a small client that follows the asynchronous protocol, for the WinInet
// layer's tests.
#ifndef ZAZ_TESTS_WININET_SUPPORT_H_
#define ZAZ_TESTS_WININET_SUPPORT_H_

#include <httplib.h>
#include <wininet.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wininet_test {

constexpr std::chrono::seconds kDeadline{20};

// A latch that the server's handlers wait on until the test opens it.
class Gate {
 public:
  void Open();
  // False at the deadline.
  bool Wait();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

class TestServer {
 public:
  struct Seen {
    std::string method;
    std::string target;
    std::string version;
    httplib::Headers headers;
    int remotePort;
  };

  TestServer();
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  httplib::Server& http() { return server_; }
  int port() const { return port_; }
  // Every request that reached the server, in order (without bodies:
  // they are read after this record is made).
  std::vector<Seen> seen();
  void Stop();

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::vector<Seen> seen_;
};

// A port on loopback where nothing listens.
int RefusingPort();

struct Event {
  HINTERNET handle;
  DWORD_PTR context;
  DWORD status;
  INTERNET_ASYNC_RESULT result;  // HANDLE_CREATED, REQUEST_COMPLETE
  DWORD count;                   // RESPONSE_RECEIVED
  DWORD infoLength;
  std::thread::id thread;
};

// Records every status callback; its address is the context of the handles.
class Recorder {
 public:
  static void CALLBACK Callback(HINTERNET h, DWORD_PTR context, DWORD status, LPVOID info,
                                DWORD length);
  DWORD_PTR context() { return reinterpret_cast<DWORD_PTR>(this); }
  // Runs inside every callback, before the event is recorded.
  void SetHook(std::function<void(const Event&)> hook) { hook_ = std::move(hook); }

  std::vector<Event> All();
  // The events of the handle that has the value `h` now (a value comes back
  // once its handle's HANDLE_CLOSING is made).
  std::vector<Event> Events(HINTERNET h);
  size_t Count(HINTERNET h, DWORD status);
  // Waits until `h` has had `n` notifications of `status`; false at the
  // deadline.
  bool WaitCount(HINTERNET h, DWORD status, size_t n);
  // Waits until the events of `h` satisfy `done`; false at the deadline.
  bool WaitFor(HINTERNET h, const std::function<bool(const std::vector<Event>&)>& done);
  // The n-th (from 1) REQUEST_COMPLETE of `h`, after waiting for it.
  bool WaitCompletion(HINTERNET h, size_t n, INTERNET_ASYNC_RESULT* result);

 private:
  size_t LifeStart(HINTERNET h) const;
  std::vector<Event> EventsLocked(HINTERNET h) const;
  size_t CountLocked(HINTERNET h, DWORD status) const;

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Event> events_;
  std::function<void(const Event&)> hook_;  // set before any handle exists
};

struct ReadResult {
  bool ok;
  DWORD error;
  std::string bytes;
  bool pending;  // completed through REQUEST_COMPLETE
};

// An internet handle with the recorder installed, and the handles made
// from it, all closed at the end.
class Client {
 public:
  explicit Client(Recorder* recorder, DWORD flags = INTERNET_FLAG_ASYNC);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  HINTERNET internet() const { return internet_; }
  HINTERNET Connect(int port);
  HINTERNET Open(HINTERNET connect, const char* verb, const char* object,
                 DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_UI);
  // Connect and Open in one.
  HINTERNET Request(int port, const char* verb, const char* object,
                    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_UI);
  // HttpSendRequestA and the wait for its completion.
  INTERNET_ASYNC_RESULT Send(HINTERNET request, const std::string& body = std::string());
  // One InternetReadFileExA of at most `size` bytes, waiting if pending.
  ReadResult Read(HINTERNET request, DWORD size = 255);
  // Reads to the end; the error of the read that failed, or 0.
  std::string ReadAll(HINTERNET request, DWORD size, DWORD* error);
  // Closes and forgets a handle made here, once its last notification
  // (HANDLE_CLOSING) has come.
  void Close(HINTERNET h);
  // Closes and forgets it without waiting for anything.
  void CloseNow(HINTERNET h);
  // Forgets a handle that its parent's close took along.
  void Forget(HINTERNET h);

 private:
  Recorder* recorder_;
  HINTERNET internet_ = nullptr;
  std::vector<HINTERNET> handles_;
  struct ReadSlot {
    std::vector<char> buffer;
    INTERNET_BUFFERSA ib{};
  };
  std::vector<std::unique_ptr<ReadSlot>> abandoned_;  // a read that never ended may use them
};

// Response headers as the layer reports them.
std::string QueryText(HINTERNET request, DWORD level, DWORD* error = nullptr);

// Deterministic body bytes.
std::string Pattern(size_t offset, size_t n);

}  // namespace wininet_test

#endif  // ZAZ_TESTS_WININET_SUPPORT_H_
