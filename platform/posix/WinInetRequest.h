// The life of one request handle: what happens when its answer arrives,
// when it is read and when it is closed. Every function needs the engine's
// lock held.
#ifndef ZAZ_POSIX_WININET_REQUEST_H_
#define ZAZ_POSIX_WININET_REQUEST_H_

#include <memory>
#include <vector>

#include "WinInetEngine.h"
#include "WinInetObjects.h"

namespace zaz_wininet {

using RequestPtr = std::shared_ptr<RequestObject>;

// A notification for `request` itself.
Note RequestNote(const RequestObject& request, DWORD status);

// The status line and the headers are in.
void HeadersArrived(Engine& engine, RequestObject& request);

// Body bytes from the network. False when they do not fit now: the
// transfer must pause and hand them over again later.
bool BodyArrived(Engine& engine, const RequestPtr& request, const char* bytes, size_t n);

// The transfer is over; `error` 0 when it ended well.
void TransferEnded(Engine& engine, const RequestPtr& request, DWORD error);

// InternetReadFileExA: 0 with the bytes (dwBufferLength 0 at the end),
// ERROR_IO_PENDING when it completes later, or an error code. Without
// INTERNET_FLAG_ASYNC it waits on `lock` instead.
DWORD ReadBody(Engine& engine, Engine::Lock& lock, const RequestPtr& request,
               LPINTERNET_BUFFERSA buffers);

// Ends what is pending on a request being closed; appends the
// notifications that closing it makes, before HANDLE_CLOSING.
void CloseRequest(RequestObject& request, std::vector<Note>* notes);

}  // namespace zaz_wininet

#endif  // ZAZ_POSIX_WININET_REQUEST_H_
