// Loopback sockets for the tests' small HTTP servers, the same on both
// targets. A socket is kept as an integer, kNone when there is none, so that
// the servers' headers need no platform header.
#ifndef ZAZ_TESTS_COMMON_TESTSOCKET_H_
#define ZAZ_TESTS_COMMON_TESTSOCKET_H_

#include <string>

namespace testsocket {

using Handle = long long;
constexpr Handle kNone = -1;

// Holds the platform's socket library for as long as it lives.
class Library {
 public:
  Library();
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
};

// A socket bound to 127.0.0.1 on a free port, listening when bListen;
// kNone when that fails. *pnPort gets the port (0 on failure).
Handle BindLoopback(bool bListen, int* pnPort);
// The next connection on a listening socket; kNone once it was shut.
Handle Accept(Handle hListen);
// Reads a request's head and its Content-Length bytes of body, so that the
// peer never meets a reset for unread request bytes; false when the peer
// went first.
bool ReadRequest(Handle h);
// Sends every byte; false when the peer has gone.
bool SendAll(Handle h, const std::string& data);
// Reads what comes, at most nSize bytes; 0 once the peer has ended the
// connection, below 0 on an error.
int Receive(Handle h, char* pBuffer, int nSize);
// Sends each piece at once, without waiting to gather more.
void SetNoDelay(Handle h);
// Until something can be read (or the peer has ended, or the socket is
// gone): 1, 0 at the deadline, below 0 on an error.
int WaitReadable(Handle h, int nMilliseconds);
// Stops sending: the peer reads an orderly end.
void ShutdownSend(Handle h);
// Closes at once with a reset: the peer meets RST rather than FIN.
void CloseWithReset(Handle h);
// Wakes whatever blocks on the socket, then frees it.
void Shutdown(Handle h);
void Close(Handle h);

}  // namespace testsocket

#endif  // ZAZ_TESTS_COMMON_TESTSOCKET_H_
