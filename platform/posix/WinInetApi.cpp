// The WinInet entry points that work on handles.
#include <stdlib.h>
#include <string.h>
#include <wininet.h>

#include <memory>
#include <string>

#include "WinInetEngine.h"
#include "WinInetRequest.h"
#include "WinInetUrl.h"

using zaz_wininet::ConnectObject;
using zaz_wininet::Engine;
using zaz_wininet::InternetObject;
using zaz_wininet::Kind;
using zaz_wininet::Note;
using zaz_wininet::Object;
using zaz_wininet::RequestObject;

namespace {

// Returns FALSE so that a function can set the error and leave in one statement. It also carries
// ERROR_IO_PENDING, which is not a failure.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

HINTERNET FailHandle(DWORD error) {
  SetLastError(error);
  return nullptr;
}

// Clears the last error too, so a code from an earlier call does not linger after a success.
BOOL Succeed() {
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

std::string Text(LPCSTR s) { return s != nullptr ? std::string(s) : std::string(); }

// A length of -1 means the text ends at its terminator; any other length is taken as given. The
// text must not be null when the length is -1, so callers check it first.
DWORD TextLength(LPCSTR text, DWORD length) {
  return length == static_cast<DWORD>(-1) ? static_cast<DWORD>(strlen(text)) : length;
}

// Accepts what HTTP calls a token: "GET" passes, while "GET /a" fails at the space. The range test
// must come before strchr, which would also find the terminator for a zero byte.
bool IsToken(const std::string& s) {
  if (s.empty()) return false;
  for (char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7F || strchr("()<>@,;:\\\"/[]?={}", c) != nullptr) return false;
  }
  return true;
}

Note CreatedNote(const std::shared_ptr<Object>& parent, const std::shared_ptr<Object>& child)
    ZAZ_REQUIRES(zaz_wininet::EngineMutex()) {
  Note note;
  note.object = parent;
  note.context = child->context;
  note.status = INTERNET_STATUS_HANDLE_CREATED;
  note.info = Note::Info::kResult;
  note.result.dwResult = child->id;
  note.result.dwError = 0;
  return note;
}

// Enters a new connection or request handle below its parent and announces
// it with HANDLE_CREATED, outside the table's lock.
HINTERNET AddChild(HINTERNET hParent, Kind parentKind, const std::shared_ptr<Object>& child,
                   DWORD_PTR context) {
  Engine& engine = Engine::Get();
  Note created;
  HINTERNET h = nullptr;
  {
    Engine::Lock lock(engine);
    DWORD error = 0;
    std::shared_ptr<Object> parent = engine.Find(hParent, parentKind, &error);
    if (parent == nullptr) return FailHandle(error);
    child->context = context;
    h = engine.Add(child, parent, &error);
    if (h == nullptr) return FailHandle(error);
    created = CreatedNote(parent, child);
  }
  engine.Deliver(created);
  SetLastError(ERROR_SUCCESS);
  return h;
}

std::shared_ptr<RequestObject> FindRequest(Engine& engine, HINTERNET h, DWORD* error)
    ZAZ_REQUIRES(zaz_wininet::EngineMutex()) {
  return std::static_pointer_cast<RequestObject>(engine.Find(h, Kind::kRequest, error));
}

// Copies text out the way HttpQueryInfoA does.
BOOL PutText(const std::string& text, LPVOID buffer, LPDWORD length) {
  // The length has two meanings: on failure it is the size needed with the terminator, on success
  // the text's length without it. For "200" that is 4, then 3. A null buffer is thus a way to ask
  // for the size.
  if (buffer == nullptr || *length < text.size() + 1) {
    *length = static_cast<DWORD>(text.size() + 1);
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  memcpy(buffer, text.c_str(), text.size() + 1);
  *length = static_cast<DWORD>(text.size());
  return Succeed();
}

BOOL PutDword(DWORD value, LPVOID buffer, LPDWORD length) {
  if (buffer == nullptr || *length < sizeof(DWORD)) {
    *length = sizeof(DWORD);
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  // Copied bytewise because the caller's buffer need not be aligned for a DWORD.
  memcpy(buffer, &value, sizeof(DWORD));
  *length = sizeof(DWORD);
  return Succeed();
}

}  // namespace

HINTERNET WINAPI InternetOpenA(LPCSTR lpszAgent, DWORD dwAccessType, LPCSTR lpszProxy,
                               LPCSTR lpszProxyBypass, DWORD dwFlags) {
  switch (dwAccessType) {
    case INTERNET_OPEN_TYPE_PRECONFIG:
    case INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY:
    case INTERNET_OPEN_TYPE_DIRECT:
      break;
    case INTERNET_OPEN_TYPE_PROXY:
      if (lpszProxy == nullptr || lpszProxy[0] == '\0') return FailHandle(ERROR_INVALID_PARAMETER);
      break;
    default:
      return FailHandle(ERROR_INVALID_PARAMETER);
  }
  auto internet = std::make_shared<InternetObject>();
  internet->agent = Text(lpszAgent);
  internet->accessType = dwAccessType;
  internet->proxy = Text(lpszProxy);
  internet->proxyBypass = Text(lpszProxyBypass);
  internet->async = (dwFlags & INTERNET_FLAG_ASYNC) != 0;
  Engine& engine = Engine::Get();
  DWORD error = 0;
  Engine::Lock lock(engine);
  HINTERNET h = engine.Add(internet, nullptr, &error);
  if (h == nullptr) return FailHandle(error);
  SetLastError(ERROR_SUCCESS);
  return h;
}

INTERNET_STATUS_CALLBACK WINAPI InternetSetStatusCallbackA(HINTERNET hInternet,
                                                           INTERNET_STATUS_CALLBACK lpfnCallback) {
  Engine& engine = Engine::Get();
  Engine::Lock lock(engine);
  std::shared_ptr<Object> object = engine.shutDown() ? nullptr : engine.FindAny(hInternet);
  if (object == nullptr) {
    SetLastError(engine.shutDown() ? ERROR_INTERNET_SHUTDOWN : ERROR_INVALID_HANDLE);
    return INTERNET_INVALID_STATUS_CALLBACK;
  }
  INTERNET_STATUS_CALLBACK previous = object->callback;
  object->callback = lpfnCallback;
  SetLastError(ERROR_SUCCESS);
  return previous;
}

HINTERNET WINAPI InternetConnectA(HINTERNET hInternet, LPCSTR lpszServerName,
                                  INTERNET_PORT nServerPort, LPCSTR lpszUserName,
                                  LPCSTR lpszPassword, DWORD dwService, DWORD /*dwFlags*/,
                                  DWORD_PTR dwContext) {
  if (lpszServerName == nullptr || lpszServerName[0] == '\0' ||
      dwService != INTERNET_SERVICE_HTTP) {
    return FailHandle(ERROR_INVALID_PARAMETER);
  }
  auto connect = std::make_shared<ConnectObject>();
  connect->host = lpszServerName;
  connect->port = nServerPort;
  connect->user = Text(lpszUserName);
  connect->password = Text(lpszPassword);
  return AddChild(hInternet, Kind::kInternet, connect, dwContext);
}

HINTERNET WINAPI HttpOpenRequestA(HINTERNET hConnect, LPCSTR lpszVerb, LPCSTR lpszObjectName,
                                  LPCSTR lpszVersion, LPCSTR lpszReferrer,
                                  LPCSTR* lplpszAcceptTypes, DWORD dwFlags, DWORD_PTR dwContext) {
  auto request = std::make_shared<RequestObject>();
  request->verb = lpszVerb != nullptr && lpszVerb[0] != '\0' ? lpszVerb : "GET";
  if (!IsToken(request->verb)) return FailHandle(ERROR_INVALID_PARAMETER);
  request->target = zaz_wininet::RequestTarget(lpszObjectName);
  request->version = Text(lpszVersion) == "HTTP/1.0" ? "HTTP/1.0" : "HTTP/1.1";
  request->flags = dwFlags;
  if (lpszReferrer != nullptr && lpszReferrer[0] != '\0') {
    const std::string line = std::string("Referer: ") + lpszReferrer;
    const DWORD error = request->headers.Apply(line.data(), line.size(), HTTP_ADDREQ_FLAG_ADD);
    if (error != 0) return FailHandle(ERROR_INVALID_PARAMETER);
  }
  if (lplpszAcceptTypes != nullptr && lplpszAcceptTypes[0] != nullptr) {
    std::string line = "Accept: ";
    for (LPCSTR* type = lplpszAcceptTypes; *type != nullptr; ++type) {
      if (type != lplpszAcceptTypes) line += ", ";
      line += *type;
    }
    const DWORD error = request->headers.Apply(line.data(), line.size(), HTTP_ADDREQ_FLAG_ADD);
    if (error != 0) return FailHandle(ERROR_INVALID_PARAMETER);
  }
  return AddChild(hConnect, Kind::kConnect, request, dwContext);
}

BOOL WINAPI HttpAddRequestHeadersA(HINTERNET hRequest, LPCSTR lpszHeaders, DWORD dwHeadersLength,
                                   DWORD dwModifiers) {
  if (lpszHeaders == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  const DWORD length = TextLength(lpszHeaders, dwHeadersLength);
  Engine& engine = Engine::Get();
  Engine::Lock lock(engine);
  DWORD error = 0;
  auto request = FindRequest(engine, hRequest, &error);
  if (request == nullptr) return Fail(error);
  if (request->sent) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  error = request->headers.Apply(lpszHeaders, length, dwModifiers);
  return error != 0 ? Fail(error) : Succeed();
}

BOOL WINAPI HttpSendRequestA(HINTERNET hRequest, LPCSTR lpszHeaders, DWORD dwHeadersLength,
                             LPVOID lpOptional, DWORD dwOptionalLength) {
  if (lpOptional == nullptr && dwOptionalLength != 0) return Fail(ERROR_INVALID_PARAMETER);
  Engine& engine = Engine::Get();
  Engine::Lock lock(engine);
  DWORD error = 0;
  auto request = FindRequest(engine, hRequest, &error);
  if (request == nullptr) return Fail(error);
  if (request->sent) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  auto connect = std::static_pointer_cast<ConnectObject>(request->parent);
  auto internet = std::static_pointer_cast<InternetObject>(connect->parent);
  // A blocking call on the internal thread would wait for itself.
  if (!internet->async && engine.OnInternalThread()) {
    return Fail(ERROR_INTERNET_INVALID_OPERATION);
  }
  if (lpszHeaders != nullptr && dwHeadersLength != 0) {
    const DWORD length = TextLength(lpszHeaders, dwHeadersLength);
    if (length != 0) {
      error = request->headers.Apply(lpszHeaders, length, HTTP_ADDREQ_FLAG_ADD);
      if (error != 0) return Fail(error);
    }
  }

  const bool secure = (request->flags & INTERNET_FLAG_SECURE) != 0;
  INTERNET_PORT port = connect->port;
  if (port == INTERNET_INVALID_PORT_NUMBER) {
    port = secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
  }
  const std::string& host = connect->host;
  const bool bareIpv6 = host.find(':') != std::string::npos && host[0] != '[';
  request->url = std::string(secure ? "https://" : "http://") + (bareIpv6 ? "[" : "") + host +
                 (bareIpv6 ? "]" : "") + ":" + std::to_string(port) + request->target;
  request->sent = true;
  request->async = internet->async;
  request->body.assign(static_cast<const char*>(lpOptional), dwOptionalLength);
  request->agent = internet->agent;
  request->accessType = internet->accessType;
  request->proxy = internet->proxy;
  request->proxyBypass = internet->proxyBypass;
  request->user = connect->user;
  request->password = connect->password;
  // The nearest handle that has the setting gives it.
  for (const Object* h :
       {static_cast<const Object*>(request.get()), static_cast<const Object*>(connect.get()),
        static_cast<const Object*>(internet.get())}) {
    if (h->decodingSet) {
      request->decodeAnswer = h->decoding;
      break;
    }
  }
  for (const Object* h :
       {static_cast<const Object*>(request.get()), static_cast<const Object*>(connect.get()),
        static_cast<const Object*>(internet.get())}) {
    if (h->proxyUserSet || h->proxyPasswordSet) {
      request->proxyUserName = h->proxyUser;
      request->proxyUserPassword = h->proxyPassword;
      break;
    }
  }
  request->connectTimeoutMs = request->timeouts.connectMs;
  request->sendPending = request->async;
  if (request->async) engine.StartWaiting(*request);
  if (zaz_wininet::IsUsableHost(host)) {
    engine.PostStart(request);
  } else {
    // As a name that does not resolve: the send completes with the error.
    zaz_wininet::TransferEnded(engine, request, ERROR_INTERNET_NAME_NOT_RESOLVED);
  }
  if (request->async) return Fail(ERROR_IO_PENDING);

  error = zaz_wininet::WaitForHead(engine, lock, request);
  return error != 0 ? Fail(error) : Succeed();
}

BOOL WINAPI HttpQueryInfoA(HINTERNET hRequest, DWORD dwInfoLevel, LPVOID lpBuffer,
                           LPDWORD lpdwBufferLength, LPDWORD lpdwIndex) {
  if (lpdwBufferLength == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  Engine& engine = Engine::Get();
  Engine::Lock lock(engine);
  DWORD error = 0;
  auto request = FindRequest(engine, hRequest, &error);
  if (request == nullptr) return Fail(error);
  const DWORD modifiers = dwInfoLevel & HTTP_QUERY_MODIFIER_FLAGS_MASK;
  if (modifiers & ~HTTP_QUERY_FLAG_NUMBER) return Fail(ERROR_HTTP_INVALID_QUERY_REQUEST);
  const zaz_wininet::ResponseHead& head = request->head;
  if (!head.complete()) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);

  std::string text;
  std::string name;
  switch (dwInfoLevel & HTTP_QUERY_HEADER_MASK) {
    case HTTP_QUERY_RAW_HEADERS_CRLF:
      text = head.Raw("\r\n");
      break;
    case HTTP_QUERY_STATUS_CODE:
      text = std::to_string(head.status());
      break;
    case HTTP_QUERY_STATUS_TEXT:
      text = head.StatusText();
      break;
    case HTTP_QUERY_VERSION:
      text = head.Version();
      break;
    case HTTP_QUERY_CONTENT_LENGTH:
      name = "Content-Length";
      break;
    case HTTP_QUERY_CONTENT_TYPE:
      name = "Content-Type";
      break;
    case HTTP_QUERY_CUSTOM:
      if (lpBuffer == nullptr) return Fail(ERROR_INVALID_PARAMETER);
      name.assign(static_cast<const char*>(lpBuffer),
                  strnlen(static_cast<const char*>(lpBuffer), *lpdwBufferLength));
      if (name.empty()) return Fail(ERROR_INVALID_PARAMETER);
      break;
    default:
      return Fail(ERROR_HTTP_INVALID_QUERY_REQUEST);
  }
  if (!name.empty()) {
    const DWORD index = lpdwIndex != nullptr ? *lpdwIndex : 0;
    if (!head.Find(name, index, &text)) return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
  }
  BOOL ok = (dwInfoLevel & HTTP_QUERY_FLAG_NUMBER)
                ? PutDword(static_cast<DWORD>(strtoul(text.c_str(), nullptr, 10)), lpBuffer,
                           lpdwBufferLength)
                : PutText(text, lpBuffer, lpdwBufferLength);
  if (ok && !name.empty() && lpdwIndex != nullptr) ++*lpdwIndex;
  return ok;
}

BOOL WINAPI InternetReadFileExA(HINTERNET hFile, LPINTERNET_BUFFERSA lpBuffersOut, DWORD dwFlags,
                                DWORD_PTR /*dwContext*/) {
  if ((dwFlags & ~(IRF_ASYNC | IRF_SYNC | IRF_NO_WAIT)) != 0 || lpBuffersOut == nullptr ||
      (lpBuffersOut->dwStructSize != sizeof(INTERNET_BUFFERSA) &&
       lpBuffersOut->dwStructSize != ZAZ_INTERNET_BUFFERSA_SIZE32) ||
      lpBuffersOut->lpvBuffer == nullptr || lpBuffersOut->dwBufferLength == 0) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  Engine& engine = Engine::Get();
  Engine::Lock lock(engine);
  DWORD error = 0;
  auto request = FindRequest(engine, hFile, &error);
  if (request == nullptr) return Fail(error);
  error = zaz_wininet::ReadBody(engine, lock, request, lpBuffersOut, (dwFlags & IRF_NO_WAIT) != 0);
  return error != 0 ? Fail(error) : Succeed();
}

BOOL WINAPI InternetQueryDataAvailable(HINTERNET hFile, LPDWORD lpdwNumberOfBytesAvailable,
                                       DWORD dwFlags, DWORD_PTR /*dwContext*/) {
  if (dwFlags != 0) return Fail(ERROR_INVALID_PARAMETER);
  Engine& engine = Engine::Get();
  Engine::Lock lock(engine);
  DWORD error = 0;
  auto request = FindRequest(engine, hFile, &error);
  if (request == nullptr) return Fail(error);
  error = zaz_wininet::QueryAvailable(engine, lock, request, lpdwNumberOfBytesAvailable);
  return error != 0 ? Fail(error) : Succeed();
}

BOOL WINAPI InternetCloseHandle(HINTERNET hInternet) {
  // Takes no lock here, unlike the other calls on handles: Close receives just the handle.
  const DWORD error = Engine::Get().Close(hInternet);
  return error != 0 ? Fail(error) : Succeed();
}
