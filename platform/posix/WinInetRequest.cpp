#include "WinInetRequest.h"

#include <algorithm>

namespace zaz_wininet {
namespace {

Note CompletionNote(const RequestObject& request, DWORD error) {
  Note note = RequestNote(request, INTERNET_STATUS_REQUEST_COMPLETE);
  note.info = Note::Info::kResult;
  note.result.dwResult = error == 0 ? TRUE : FALSE;
  note.result.dwError = error;
  return note;
}

void CompleteSend(Engine& engine, RequestObject& request, DWORD error) {
  if (!request.sendPending) return;
  request.sendPending = false;
  engine.Queue(CompletionNote(request, error));
}

void MaybeResume(Engine& engine, const RequestPtr& request) {
  if (request->paused && !request->resumeQueued && request->received.size() <= kResumeAt) {
    request->resumeQueued = true;
    engine.PostResume(request);
  }
}

// Hands bytes or the end to `buffers`; false when there is nothing yet.
bool Fill(Engine& engine, const RequestPtr& request, LPINTERNET_BUFFERSA buffers, DWORD want,
          DWORD* error) {
  if (!request->received.empty()) {
    buffers->dwBufferLength =
        static_cast<DWORD>(request->received.Take(static_cast<char*>(buffers->lpvBuffer), want));
    *error = 0;
    MaybeResume(engine, request);
    return true;
  }
  if (request->done) {
    buffers->dwBufferLength = 0;
    *error = request->error;
    return true;
  }
  return false;
}

void ServePendingRead(Engine& engine, const RequestPtr& request) {
  if (request->pendingRead == nullptr) return;
  DWORD error = 0;
  if (!Fill(engine, request, request->pendingRead, request->pendingWant, &error)) return;
  request->pendingRead = nullptr;
  engine.Queue(CompletionNote(*request, error));
}

}  // namespace

Note RequestNote(const RequestObject& request, DWORD status) {
  Note note;
  note.target = request.id;
  note.context = request.context;
  note.status = status;
  return note;
}

void HeadersArrived(Engine& engine, RequestObject& request) {
  Note received = RequestNote(request, INTERNET_STATUS_RESPONSE_RECEIVED);
  received.info = Note::Info::kCount;
  received.count = static_cast<DWORD>(request.head.bytes());
  engine.Queue(received);
  CompleteSend(engine, request, 0);
  engine.Changed();
}

bool BodyArrived(Engine& engine, const RequestPtr& request, const char* bytes, size_t n) {
  // An empty buffer takes any piece, so that the transfer cannot stall.
  if (!request->received.empty() && request->received.size() + n > kBodyLimit) {
    request->paused = true;
    ++request->pauses;
    engine.Changed();
    return false;
  }
  request->received.Append(bytes, n);
  request->highWater = std::max(request->highWater, request->received.size());
  Note received = RequestNote(*request, INTERNET_STATUS_RESPONSE_RECEIVED);
  received.info = Note::Info::kCount;
  received.count = static_cast<DWORD>(n);
  engine.Queue(received);
  ServePendingRead(engine, request);
  engine.Changed();
  return true;
}

void TransferEnded(Engine& engine, const RequestPtr& request, DWORD error) {
  if (request->done) return;
  if (error == 0 && !request->head.complete()) error = ERROR_HTTP_INVALID_SERVER_RESPONSE;
  request->done = true;
  request->error = error;
  request->paused = false;
  if (!request->head.complete()) {
    CompleteSend(engine, *request, error);
  } else {
    ServePendingRead(engine, request);
  }
  engine.Changed();
}

DWORD ReadBody(Engine& engine, Engine::Lock& lock, const RequestPtr& request,
               LPINTERNET_BUFFERSA buffers) {
  if (!request->sent || request->pendingRead != nullptr ||
      (!request->head.complete() && !request->done)) {
    return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
  }
  if (!request->head.complete()) return request->error;  // the send failed
  const DWORD want = buffers->dwBufferLength;
  DWORD error = 0;
  if (Fill(engine, request, buffers, want, &error)) return error;
  if (request->async) {
    request->pendingRead = buffers;
    request->pendingWant = want;
    return ERROR_IO_PENDING;
  }
  // The internal thread would wait for itself.
  if (engine.OnInternalThread()) return ERROR_INTERNET_INVALID_OPERATION;
  engine.WaitUntil(lock, [&] {
    return request->closed || engine.shutDown() || !request->received.empty() || request->done;
  });
  if (request->closed) return ERROR_INTERNET_OPERATION_CANCELLED;
  if (engine.shutDown()) return ERROR_INTERNET_SHUTDOWN;
  Fill(engine, request, buffers, want, &error);
  return error;
}

void CloseRequest(RequestObject& request, std::vector<Note>* notes) {
  if (request.sendPending || request.pendingRead != nullptr) {
    notes->push_back(CompletionNote(request, ERROR_INTERNET_OPERATION_CANCELLED));
    request.sendPending = false;
    request.pendingRead = nullptr;
  }
  if (request.head.complete() && request.done &&
      (request.error != 0 || request.head.ClosesConnection())) {
    notes->push_back(RequestNote(request, INTERNET_STATUS_CLOSING_CONNECTION));
    notes->push_back(RequestNote(request, INTERNET_STATUS_CONNECTION_CLOSED));
  }
}

}  // namespace zaz_wininet
