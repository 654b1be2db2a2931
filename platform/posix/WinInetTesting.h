// Test-only views into the WinInet layer (the zaz_posix_testing library,
// which is not shipped).
#ifndef ZAZ_POSIX_WININET_TESTING_H_
#define ZAZ_POSIX_WININET_TESTING_H_

#include <stddef.h>
#include <wininet.h>

namespace zaz_wininet_testing {

struct BodyStats {
  size_t buffered;   // unread body bytes now
  size_t highWater;  // the most there have ever been
  size_t limit;      // the bound they stay under
  unsigned pauses;   // times the transfer paused for a full buffer
  bool paused;
  bool done;  // the transfer is over
};

// FALSE for anything but an open request handle.
BOOL GetBodyStats(HINTERNET hRequest, BodyStats* stats);

struct RequestSettings {
  DWORD openFlags;  // as given to HttpOpenRequestA
  DWORD connectTimeoutMs;
  DWORD sendTimeoutMs;
  DWORD receiveTimeoutMs;
};

// FALSE for anything but an open request handle.
BOOL GetRequestSettings(HINTERNET hRequest, RequestSettings* settings);

// Waits until the request's transfer is paused for a full buffer or over;
// FALSE at the deadline or for a handle that is not an open request.
BOOL WaitBodyIdle(HINTERNET hRequest, DWORD timeoutMs);

// Waits until at least `bytes` unread body bytes are buffered or the
// transfer is over; FALSE at the deadline or for a handle that is not an
// open request.
BOOL WaitBodyBuffered(HINTERNET hRequest, size_t bytes, DWORD timeoutMs);

// Lets the internal thread end, and close its idle connections, as soon
// as it has no handle left, instead of keeping them for a while.
void EndInternalThreadWhenIdle();

// Waits until the internal thread has ended, after EndInternalThreadWhenIdle;
// FALSE at the deadline.
BOOL WaitInternalThreadEnded(DWORD timeoutMs);

// Waits until the internal thread has ended by itself, its idle time over,
// without asking it to end sooner; FALSE at the deadline.
BOOL WaitInternalThreadEndedByItself(DWORD timeoutMs);

// Waits until a closed handle's value is free for a new handle, which is
// after its HANDLE_CLOSING has returned; FALSE at the deadline.
BOOL WaitHandleRetired(HINTERNET h, DWORD timeoutMs);

// Waits until every notification queued for `h` has been made, so that a
// close now makes its HANDLE_CLOSING at once; FALSE at the deadline or for
// a handle that is not open.
BOOL WaitNotificationsMade(HINTERNET h, DWORD timeoutMs);

// How often other threads have woken the internal thread so far.
unsigned long WakeUpCount();

}  // namespace zaz_wininet_testing

#endif  // ZAZ_POSIX_WININET_TESTING_H_
