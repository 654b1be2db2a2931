// The life of one request handle: what happens when its answer arrives,
// when it is read and when it ends. Every function needs the engine's lock
// held.
#ifndef ZAZ_POSIX_WININET_REQUEST_H_
#define ZAZ_POSIX_WININET_REQUEST_H_

#include <memory>
#include <string>

#include "WinInetEngine.h"
#include "WinInetObjects.h"

namespace zaz_wininet {

using RequestPtr = std::shared_ptr<RequestObject>;

// The most InternetQueryDataAvailable reports at once: what one read of
// WinInet's own buffer holds (Wine's size), not all that is buffered.
constexpr DWORD kAvailableCap = 8192;

// A notification for `request` itself.
Note RequestNote(const RequestPtr& request, DWORD status) ZAZ_REQUIRES(EngineMutex());

// `n` bytes of the answer came in. They are reported by one
// RESPONSE_RECEIVED for all that came in the same pass over the network,
// as WinInet reports a receive, not each line or piece libcurl hands over.
void Received(Engine& engine, const RequestPtr& request, size_t n) ZAZ_REQUIRES(EngineMutex());

// Queues the RESPONSE_RECEIVED for what came since the last one, if
// anything did.
void ReportReceived(Engine& engine, const RequestPtr& request) ZAZ_REQUIRES(EngineMutex());

// The answer's status line and headers are in `request->head`.
void HeadersArrived(Engine& engine, const RequestPtr& request) ZAZ_REQUIRES(EngineMutex());

// Body bytes from the network. False when they do not fit now: the
// transfer must pause and hand them over again later. Forced bytes are
// always taken (where libcurl cannot hand them over again).
bool BodyArrived(Engine& engine, const RequestPtr& request, const char* bytes, size_t n,
                 bool force = false) ZAZ_REQUIRES(EngineMutex());

// The server closed the connection at the end of the answer; `readZero`
// when that end was a read of 0 bytes (a body cut short or ended by the
// close), which WinInet reports as RESPONSE_RECEIVED with 0.
void ConnectionClosed(Engine& engine, const RequestPtr& request, bool readZero)
    ZAZ_REQUIRES(EngineMutex());

// The transfer is over; `error` 0 when it ended well.
void TransferEnded(Engine& engine, const RequestPtr& request, DWORD error)
    ZAZ_REQUIRES(EngineMutex());

// InternetReadFileExA with flags 0 or IRF_NO_WAIT: 0 with the bytes
// (dwBufferLength 0 at the end), ERROR_IO_PENDING when it completes later,
// or an error code. Without INTERNET_FLAG_ASYNC it waits on `lock` instead.
DWORD ReadBody(Engine& engine, Engine::Lock& lock, const RequestPtr& request,
               LPINTERNET_BUFFERSA buffers, bool noWait) ZAZ_REQUIRES(EngineMutex());

// InternetQueryDataAvailable: 0 with the count (0 at the end) written
// through `available` if it is not null, ERROR_IO_PENDING, or an error code.
DWORD QueryAvailable(Engine& engine, Engine::Lock& lock, const RequestPtr& request,
                     LPDWORD available) ZAZ_REQUIRES(EngineMutex());

// HTTP_QUERY_RAW_HEADERS_CRLF | HTTP_QUERY_FLAG_REQUEST_HEADERS: the request
// line and the headers in the order they go out (Host and User-Agent
// first, then the caller's and the cache headers, then Content-Length),
// each line ended by CRLF, then an empty line. Before the send, the line
// and the caller's headers alone.
std::string RawRequestHead(const RequestObject& request, const ConnectObject& connect)
    ZAZ_REQUIRES(EngineMutex());

// Waits for a blocking send to end; 0 once the head is in, or an error code.
DWORD WaitForHead(Engine& engine, Engine::Lock& lock, const RequestPtr& request)
    ZAZ_REQUIRES(EngineMutex());

}  // namespace zaz_wininet

#endif  // ZAZ_POSIX_WININET_REQUEST_H_
