// What a WinInet handle stands for. The fields that change while the handle
// is open are marked with the engine's lock; the rest say who writes them
// and why a reader needs no lock.
#ifndef ZAZ_POSIX_WININET_OBJECTS_H_
#define ZAZ_POSIX_WININET_OBJECTS_H_

#include <wininet.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AnnotatedMutex.h"
#include "WinInetBodyBuffer.h"
#include "WinInetRequestHeaders.h"
#include "WinInetResponseHead.h"

namespace zaz_wininet {

enum class Kind { kInternet, kConnect, kRequest };

struct Object;

// The engine's one lock (see WinInetEngine.h). It guards the engine's table
// and every object in it.
zaz_posix::Mutex& EngineMutex();

// One status notification, copied so that it can be made without the lock.
struct Note {
  enum class Info { kNone, kResult, kCount, kHandle };
  std::shared_ptr<Object> object;  // the handle it is made on
  DWORD_PTR context = 0;
  DWORD status = 0;
  Info info = Info::kNone;
  INTERNET_ASYNC_RESULT result = {0, 0};
  DWORD count = 0;
};

// The three time-outs, in ms, as a handle has them.
struct Timeouts {
  DWORD connectMs = 60000;
  DWORD sendMs = 30000;
  DWORD receiveMs = 30000;
};

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  const Kind kind;
  // Set by Engine::Add, under the lock, before the handle is handed out,
  // and fixed from then on: a notification made without the lock reads it.
  uintptr_t id = 0;
  std::shared_ptr<Object> parent ZAZ_GUARDED_BY(EngineMutex());
  // Children whose HANDLE_CLOSING has not been made yet.
  std::vector<std::shared_ptr<Object>> children ZAZ_GUARDED_BY(EngineMutex());
  DWORD_PTR context ZAZ_GUARDED_BY(EngineMutex()) = 0;
  INTERNET_STATUS_CALLBACK callback ZAZ_GUARDED_BY(EngineMutex()) = nullptr;
  Timeouts timeouts ZAZ_GUARDED_BY(EngineMutex());
  // INTERNET_OPTION_HTTP_DECODING, _PROXY_USERNAME and _PROXY_PASSWORD as
  // set on this handle; a request takes the nearest set one at its send.
  bool decodingSet ZAZ_GUARDED_BY(EngineMutex()) = false;
  bool decoding ZAZ_GUARDED_BY(EngineMutex()) = false;
  bool proxyUserSet ZAZ_GUARDED_BY(EngineMutex()) = false;
  std::string proxyUser ZAZ_GUARDED_BY(EngineMutex());
  bool proxyPasswordSet ZAZ_GUARDED_BY(EngineMutex()) = false;
  std::string proxyPassword ZAZ_GUARDED_BY(EngineMutex());
  // Closed: InternetCloseHandle was called; the value fails every call, but
  // notifications go on as WinInet's do. Finished: HANDLE_CLOSING is on its
  // way, nothing is queued after it. Retired: it has been made; the value
  // may name a new handle.
  bool closed ZAZ_GUARDED_BY(EngineMutex()) = false;
  bool finished ZAZ_GUARDED_BY(EngineMutex()) = false;
  bool retired ZAZ_GUARDED_BY(EngineMutex()) = false;
  // Threads other than the internal one inside a notification for this
  // handle right now, and the HANDLE_CLOSING that waits for them.
  std::vector<std::thread::id> deliverers ZAZ_GUARDED_BY(EngineMutex());
  std::vector<Note> finals ZAZ_GUARDED_BY(EngineMutex());
  // Its notifications queued for the internal thread and not yet made.
  unsigned unmade ZAZ_GUARDED_BY(EngineMutex()) = 0;
};

struct InternetObject : Object {
  InternetObject() : Object(Kind::kInternet) {}
  // Fixed before the handle is handed out.
  std::string agent;
  DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG;
  std::string proxy;
  std::string proxyBypass;
  bool async = false;
};

struct ConnectObject : Object {
  ConnectObject() : Object(Kind::kConnect) {}
  // Fixed before the handle is handed out.
  std::string host;
  INTERNET_PORT port = 0;
  std::string user;
  std::string password;
};

class Transfer;

struct RequestObject : Object {
  RequestObject() : Object(Kind::kRequest) {}

  // Set by HttpOpenRequestA before the handle is handed out, and by
  // HttpAddRequestHeadersA under the lock; the send copies what the
  // transfer needs, so the internal thread reads only the verb.
  std::string verb;
  std::string target;
  std::string version;
  DWORD flags = 0;
  RequestHeaders headers;

  // Fixed by HttpSendRequestA, read by the transfer without the lock.
  bool sent = false;
  bool async = false;
  std::string url;
  std::string body;
  std::string agent;
  DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG;
  std::string proxy;
  std::string proxyBypass;
  std::string user;
  std::string password;
  std::string proxyUserName;
  std::string proxyUserPassword;
  bool decodeAnswer = false;
  DWORD connectTimeoutMs = 0;

  // The exchange. At most one operation is pending at a time.
  bool sendPending ZAZ_GUARDED_BY(EngineMutex()) = false;  // async send not completed yet
  LPINTERNET_BUFFERSA pendingRead ZAZ_GUARDED_BY(EngineMutex()) =
      nullptr;  // async read not completed yet
  DWORD pendingWant ZAZ_GUARDED_BY(EngineMutex()) = 0;
  DWORD pendingFilled ZAZ_GUARDED_BY(EngineMutex()) = 0;  // bytes already in pendingRead's buffer
  LPDWORD pendingQuery ZAZ_GUARDED_BY(EngineMutex()) = nullptr;  // async InternetQueryDataAvailable
  bool queryPending ZAZ_GUARDED_BY(EngineMutex()) = false;       // pendingQuery may be null
  bool blockedCaller ZAZ_GUARDED_BY(EngineMutex()) = false;  // a blocking call waits for the answer
  std::chrono::steady_clock::time_point waitingSince
      ZAZ_GUARDED_BY(EngineMutex());                // of the one waiting
  ResponseHead head ZAZ_GUARDED_BY(EngineMutex());  // complete once the answer's head is announced
  BodyBuffer received ZAZ_GUARDED_BY(EngineMutex());
  // Bytes received, head or body, not yet reported by RESPONSE_RECEIVED.
  DWORD unreported ZAZ_GUARDED_BY(EngineMutex()) = 0;
  bool done ZAZ_GUARDED_BY(EngineMutex()) = false;  // the transfer is over
  DWORD error ZAZ_GUARDED_BY(EngineMutex()) = 0;    // why it failed; 0 if it did not
  bool paused ZAZ_GUARDED_BY(EngineMutex()) = false;
  bool resumeQueued ZAZ_GUARDED_BY(EngineMutex()) = false;
  size_t highWater ZAZ_GUARDED_BY(EngineMutex()) = 0;
  unsigned pauses ZAZ_GUARDED_BY(EngineMutex()) = 0;

  // Internal thread only.
  Transfer* transfer = nullptr;

  bool Pending() const ZAZ_REQUIRES(EngineMutex()) {
    return sendPending || pendingRead != nullptr || queryPending;
  }
  bool Waiting() const ZAZ_REQUIRES(EngineMutex()) { return Pending() || blockedCaller; }
};

}  // namespace zaz_wininet

#endif  // ZAZ_POSIX_WININET_OBJECTS_H_
