// What a WinInet handle stands for. Every field is guarded by the engine's
// lock unless it says otherwise.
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
  uintptr_t id = 0;
  std::shared_ptr<Object> parent;
  // Children whose HANDLE_CLOSING has not been made yet.
  std::vector<std::shared_ptr<Object>> children;
  DWORD_PTR context = 0;
  INTERNET_STATUS_CALLBACK callback = nullptr;
  Timeouts timeouts;
  // INTERNET_OPTION_HTTP_DECODING, _PROXY_USERNAME and _PROXY_PASSWORD as
  // set on this handle; a request takes the nearest set one at its send.
  bool decodingSet = false;
  bool decoding = false;
  bool proxyUserSet = false;
  std::string proxyUser;
  bool proxyPasswordSet = false;
  std::string proxyPassword;
  // Closed: InternetCloseHandle was called; the value fails every call, but
  // notifications go on as WinInet's do. Finished: HANDLE_CLOSING is on its
  // way, nothing is queued after it. Retired: it has been made; the value
  // may name a new handle.
  bool closed = false;
  bool finished = false;
  bool retired = false;
  // Threads other than the internal one inside a notification for this
  // handle right now, and the HANDLE_CLOSING that waits for them.
  std::vector<std::thread::id> deliverers;
  std::vector<Note> finals;
};

struct InternetObject : Object {
  InternetObject() : Object(Kind::kInternet) {}
  std::string agent;
  DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG;
  std::string proxy;
  std::string proxyBypass;
  bool async = false;
};

struct ConnectObject : Object {
  ConnectObject() : Object(Kind::kConnect) {}
  std::string host;
  INTERNET_PORT port = 0;
  std::string user;
  std::string password;
};

class Transfer;

struct RequestObject : Object {
  RequestObject() : Object(Kind::kRequest) {}

  // Set by HttpOpenRequestA and HttpAddRequestHeadersA.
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
  bool sendPending = false;                   // async send not completed yet
  LPINTERNET_BUFFERSA pendingRead = nullptr;  // async read not completed yet
  DWORD pendingWant = 0;
  DWORD pendingFilled = 0;                             // bytes already in pendingRead's buffer
  LPDWORD pendingQuery = nullptr;                      // async InternetQueryDataAvailable
  bool queryPending = false;                           // pendingQuery may be null
  bool blockedCaller = false;                          // a blocking call waits for the answer
  std::chrono::steady_clock::time_point waitingSince;  // of the one waiting
  ResponseHead head;  // complete once the answer's head is announced
  BodyBuffer received;
  bool done = false;  // the transfer is over
  DWORD error = 0;    // why it failed; 0 if it did not
  bool paused = false;
  bool resumeQueued = false;
  size_t highWater = 0;
  unsigned pauses = 0;

  // Internal thread only.
  Transfer* transfer = nullptr;

  bool Pending() const { return sendPending || pendingRead != nullptr || queryPending; }
  bool Waiting() const { return Pending() || blockedCaller; }
};

}  // namespace zaz_wininet

#endif  // ZAZ_POSIX_WININET_OBJECTS_H_
