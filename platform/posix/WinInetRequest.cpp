#include "WinInetRequest.h"

#include <algorithm>

namespace zaz_wininet {
namespace {

Note CompletionNote(const RequestPtr& request, DWORD error) ZAZ_REQUIRES(EngineMutex()) {
  Note note = RequestNote(request, INTERNET_STATUS_REQUEST_COMPLETE);
  note.info = Note::Info::kResult;
  note.result.dwResult = error == 0 ? TRUE : FALSE;
  note.result.dwError = error;
  return note;
}

// The end of a pending operation; on a closed handle HANDLE_CLOSING may
// follow now.
void Complete(Engine& engine, const RequestPtr& request, DWORD error) ZAZ_REQUIRES(EngineMutex()) {
  // What came is reported before the operation it completes.
  ReportReceived(engine, request);
  engine.Queue(CompletionNote(request, error));
  engine.FinishIfIdle(request);
}

void CompleteSend(Engine& engine, const RequestPtr& request, DWORD error)
    ZAZ_REQUIRES(EngineMutex()) {
  if (!request->sendPending) return;
  request->sendPending = false;
  Complete(engine, request, error);
}

void MaybeResume(Engine& engine, const RequestPtr& request) ZAZ_REQUIRES(EngineMutex()) {
  if (request->paused && !request->resumeQueued && request->received.size() <= kResumeAt) {
    request->resumeQueued = true;
    engine.PostResume(request);
  }
}

DWORD TakeInto(Engine& engine, const RequestPtr& request, char* out, DWORD max)
    ZAZ_REQUIRES(EngineMutex()) {
  const DWORD n = static_cast<DWORD>(request->received.Take(out, max));
  if (n > 0) MaybeResume(engine, request);
  return n;
}

DWORD Available(const RequestObject& request) ZAZ_REQUIRES(EngineMutex()) {
  return static_cast<DWORD>(std::min<size_t>(request.received.size(), kAvailableCap));
}

// Moves what has come into a pending read's buffer as it comes, and ends
// the read once the buffer is full or the answer is over.
void ServePendingRead(Engine& engine, const RequestPtr& request) ZAZ_REQUIRES(EngineMutex()) {
  LPINTERNET_BUFFERSA buffers = request->pendingRead;
  if (buffers == nullptr) return;
  request->pendingFilled +=
      TakeInto(engine, request, static_cast<char*>(buffers->lpvBuffer) + request->pendingFilled,
               request->pendingWant - request->pendingFilled);
  if (request->pendingFilled < request->pendingWant && !request->done) return;
  // Bytes that came before a failure are handed out; the next read fails.
  const DWORD error = request->pendingFilled == 0 ? request->error : 0;
  buffers->dwBufferLength = request->pendingFilled;
  request->pendingRead = nullptr;
  Complete(engine, request, error);
}

void ServePendingQuery(Engine& engine, const RequestPtr& request) ZAZ_REQUIRES(EngineMutex()) {
  if (!request->queryPending) return;
  if (request->received.empty() && !request->done) return;
  const DWORD error = request->received.empty() ? request->error : 0;
  if (error == 0 && request->pendingQuery != nullptr) *request->pendingQuery = Available(*request);
  request->queryPending = false;
  request->pendingQuery = nullptr;
  // dwResult TRUE, not the count: what Wine sends.
  Complete(engine, request, error);
}

void ServePending(Engine& engine, const RequestPtr& request) ZAZ_REQUIRES(EngineMutex()) {
  ServePendingRead(engine, request);
  ServePendingQuery(engine, request);
}

// Until something changes for a blocking caller of `request`; false when the
// handle was closed or the layer shut down, with the error code.
bool WaitForChange(Engine& engine, Engine::Lock& lock, const RequestPtr& request,
                   bool (*ready)(const RequestObject&), DWORD* error) ZAZ_REQUIRES(EngineMutex()) {
  request->blockedCaller = true;
  engine.StartWaiting(*request);
  engine.WaitUntil(lock, [&]() ZAZ_REQUIRES(EngineMutex()) {
    return request->closed || engine.shutDown() || ready(*request);
  });
  request->blockedCaller = false;
  if (request->closed) {
    *error = ERROR_INTERNET_OPERATION_CANCELLED;
  } else if (engine.shutDown()) {
    *error = ERROR_INTERNET_SHUTDOWN;
  } else {
    return true;
  }
  return false;
}

bool HasBytesOrEnded(const RequestObject& r) ZAZ_REQUIRES(EngineMutex()) {
  return !r.received.empty() || r.done;
}
bool HasHeadOrEnded(const RequestObject& r) ZAZ_REQUIRES(EngineMutex()) {
  return r.head.complete() || r.done;
}

// What a read or a query needs; 0 or the error code.
DWORD CheckReadable(const RequestObject& request) ZAZ_REQUIRES(EngineMutex()) {
  if (!request.sent || request.Pending() || (!request.head.complete() && !request.done)) {
    return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
  }
  if (!request.head.complete()) return request.error;  // the send failed
  return 0;
}

}  // namespace

Note RequestNote(const RequestPtr& request, DWORD status) ZAZ_REQUIRES(EngineMutex()) {
  Note note;
  note.object = request;
  note.context = request->context;
  note.status = status;
  return note;
}

void Received(Engine& engine, const RequestPtr& request, size_t n) {
  if (n == 0) return;
  if (request->unreported == 0) engine.ReportAfterPass(request);
  request->unreported += static_cast<DWORD>(n);
}

void ReportReceived(Engine& engine, const RequestPtr& request) {
  if (request->unreported == 0) return;
  Note received = RequestNote(request, INTERNET_STATUS_RESPONSE_RECEIVED);
  received.info = Note::Info::kCount;
  received.count = request->unreported;
  request->unreported = 0;
  engine.Queue(received);
}

void HeadersArrived(Engine& engine, const RequestPtr& request) {
  // Its bytes were reported line by line as they came (Transfer::OnHeader).
  request->waitingSince = Engine::Clock::now();
  CompleteSend(engine, request, 0);
  engine.Changed();
}

bool BodyArrived(Engine& engine, const RequestPtr& request, const char* bytes, size_t n,
                 bool force) {
  // An empty buffer takes any piece, so that the transfer cannot stall.
  if (!force && !request->received.empty() && request->received.size() + n > kBodyLimit) {
    request->paused = true;
    ++request->pauses;
    engine.Changed();
    return false;
  }
  request->received.Append(bytes, n);
  request->highWater = std::max(request->highWater, request->received.size());
  request->waitingSince = Engine::Clock::now();
  Received(engine, request, n);
  ServePending(engine, request);
  engine.Changed();
  return true;
}

void ConnectionClosed(Engine& engine, const RequestPtr& request, bool readZero) {
  if (request->finished) return;
  ReportReceived(engine, request);
  if (readZero) {
    // Wine reports the read that found the connection closed.
    Note received = RequestNote(request, INTERNET_STATUS_RESPONSE_RECEIVED);
    received.info = Note::Info::kCount;
    received.count = 0;
    engine.Queue(received);
  }
  // From the internal thread while the answer is read, as WinInet's pool
  // thread sends them.
  engine.Queue(RequestNote(request, INTERNET_STATUS_CLOSING_CONNECTION));
  engine.Queue(RequestNote(request, INTERNET_STATUS_CONNECTION_CLOSED));
}

void TransferEnded(Engine& engine, const RequestPtr& request, DWORD error) {
  if (request->done) return;
  if (error == 0 && !request->head.complete()) error = ERROR_HTTP_INVALID_SERVER_RESPONSE;
  request->done = true;
  request->error = error;
  request->paused = false;
  if (!request->head.complete()) {
    CompleteSend(engine, request, error);
  } else {
    ServePending(engine, request);
  }
  engine.Changed();
}

DWORD ReadBody(Engine& engine, Engine::Lock& lock, const RequestPtr& request,
               LPINTERNET_BUFFERSA buffers, bool noWait) {
  DWORD error = CheckReadable(*request);
  if (error != 0) return error;
  const DWORD want = buffers->dwBufferLength;
  char* out = static_cast<char*>(buffers->lpvBuffer);
  // Flags 0 wait for a full buffer or the end, as WinInet does; IRF_NO_WAIT
  // takes what is there, possibly nothing (as Wine does).
  if (request->received.size() >= want || request->done || noWait) {
    if (request->received.empty() && request->done) {
      buffers->dwBufferLength = 0;
      return request->error;
    }
    buffers->dwBufferLength = TakeInto(engine, request, out, want);
    return 0;
  }
  if (request->async) {
    request->pendingRead = buffers;
    request->pendingWant = want;
    request->pendingFilled = 0;
    ServePendingRead(engine, request);
    engine.StartWaiting(*request);
    return ERROR_IO_PENDING;
  }
  // The internal thread would wait for itself.
  if (engine.OnInternalThread()) return ERROR_INTERNET_INVALID_OPERATION;
  DWORD filled = TakeInto(engine, request, out, want);
  while (filled < want && !request->done) {
    if (!WaitForChange(engine, lock, request, &HasBytesOrEnded, &error)) return error;
    filled += TakeInto(engine, request, out + filled, want - filled);
  }
  buffers->dwBufferLength = filled;
  return filled == 0 ? request->error : 0;
}

DWORD QueryAvailable(Engine& engine, Engine::Lock& lock, const RequestPtr& request,
                     LPDWORD available) {
  DWORD error = CheckReadable(*request);
  if (error != 0) return error;
  if (!HasBytesOrEnded(*request)) {
    if (request->async) {
      request->queryPending = true;
      request->pendingQuery = available;
      engine.StartWaiting(*request);
      return ERROR_IO_PENDING;
    }
    if (engine.OnInternalThread()) return ERROR_INTERNET_INVALID_OPERATION;
    if (!WaitForChange(engine, lock, request, &HasBytesOrEnded, &error)) return error;
  }
  if (request->received.empty() && request->error != 0) return request->error;
  if (available != nullptr) *available = Available(*request);
  return 0;
}

DWORD WaitForHead(Engine& engine, Engine::Lock& lock, const RequestPtr& request) {
  DWORD error = 0;
  if (!HasHeadOrEnded(*request) && !WaitForChange(engine, lock, request, &HasHeadOrEnded, &error)) {
    return error;
  }
  return request->head.complete() ? 0 : request->error;
}

std::string RawRequestHead(const RequestObject& request, const ConnectObject& connect) {
  std::string text = request.verb + " " + request.target + " " + request.version + "\r\n";
  auto line = [&text](const std::string& name, const std::string& value) {
    text += name + ": " + value + "\r\n";
  };
  if (request.sent) {
    const bool secure = (request.flags & INTERNET_FLAG_SECURE) != 0;
    const INTERNET_PORT standard =
        secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    const bool bareIpv6 = connect.host.find(':') != std::string::npos && connect.host[0] != '[';
    std::string host = bareIpv6 ? "[" + connect.host + "]" : connect.host;
    if (connect.port != INTERNET_INVALID_PORT_NUMBER && connect.port != standard) {
      host += ":" + std::to_string(connect.port);
    }
    if (!request.headers.Has("Host")) line("Host", host);
    if (!request.agent.empty() && !request.headers.Has("User-Agent")) {
      line("User-Agent", request.agent);
    }
  }
  for (const RequestHeaders::Header& h : request.headers.items()) line(h.first, h.second);
  if (request.sent) {
    if ((request.flags & INTERNET_FLAG_PRAGMA_NOCACHE) && !request.headers.Has("Pragma")) {
      line("Pragma", "no-cache");
    }
    if ((request.flags & (INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE)) &&
        !request.headers.Has("Cache-Control")) {
      line("Cache-Control", "no-cache");
    }
    if (request.verb == "POST" || !request.body.empty()) {
      line("Content-Length", std::to_string(request.body.size()));
    }
  }
  return text + "\r\n";
}

}  // namespace zaz_wininet
