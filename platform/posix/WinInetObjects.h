// What a WinInet handle stands for. Every field is guarded by the engine's
// lock unless it says otherwise.
#ifndef ZAZ_POSIX_WININET_OBJECTS_H_
#define ZAZ_POSIX_WININET_OBJECTS_H_

#include <wininet.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "WinInetBodyBuffer.h"
#include "WinInetRequestHeaders.h"
#include "WinInetResponseHead.h"

namespace zaz_wininet {

enum class Kind { kInternet, kConnect, kRequest };

// One status notification, copied so that it can be made without the lock.
struct Note {
  enum class Info { kNone, kResult, kCount, kHandle };
  uintptr_t target = 0;  // the handle it is made on
  DWORD_PTR context = 0;
  DWORD status = 0;
  Info info = Info::kNone;
  INTERNET_ASYNC_RESULT result = {0, 0};
  DWORD count = 0;
  // Closing notifications are made after the handle has left the table,
  // with the callback it had then.
  INTERNET_STATUS_CALLBACK callback = nullptr;
};

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  const Kind kind;
  uintptr_t id = 0;
  std::shared_ptr<Object> parent;
  std::vector<uintptr_t> children;
  DWORD_PTR context = 0;
  INTERNET_STATUS_CALLBACK callback = nullptr;
  bool closed = false;
  // Threads inside a notification for this handle right now, and the
  // closing notifications that wait for them to return.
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
  DWORD connectTimeoutMs = 0;  // 0: the process-wide value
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
  DWORD connectTimeoutMs = 0;

  // The exchange.
  bool sendPending = false;                   // async send not completed yet
  LPINTERNET_BUFFERSA pendingRead = nullptr;  // async read not completed yet
  DWORD pendingWant = 0;
  ResponseHead head;
  BodyBuffer received;
  bool done = false;  // the transfer is over
  DWORD error = 0;    // why it failed; 0 if it did not
  bool paused = false;
  bool resumeQueued = false;
  size_t highWater = 0;
  unsigned pauses = 0;

  // Internal thread only.
  Transfer* transfer = nullptr;
};

}  // namespace zaz_wininet

#endif  // ZAZ_POSIX_WININET_OBJECTS_H_
