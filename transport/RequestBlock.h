// CRequestBlock: what WinInet may still write into, or read from, after the
// call that handed it over has returned: the read structure and buffer, the
// count of available bytes and the request body.
//
// A run owns its block while its request handle is open. When the handle is
// closed the block passes to g_closingHandles, which frees it only once
// WinInet has sent HANDLE_CLOSING for that handle: WinInet completes an
// operation that is pending at close time into these very fields.
#ifndef ZAZ_TRANSPORT_REQUESTBLOCK_H_
#define ZAZ_TRANSPORT_REQUESTBLOCK_H_

#include <windows.h>
#include <wininet.h>

#include <vector>

struct CRequestBlock {
  // Bytes asked for per read: a large buffer takes all that has come in
  // one call, and a read never waits for it to fill (it asks with
  // IRF_NO_WAIT, or for no more than a query counted).
  enum { READ_SIZE = 1048576 };

  // Leaves `data` as it is: only the bytes a read reports are ever looked
  // at, and zeroing it would cost every run more than its answer does.
  CRequestBlock() {}  // NOLINT(modernize-use-equals-default): = default would zero data

  INTERNET_BUFFERSA buffers = {};
  DWORD nAvailable = 0;
  std::vector<BYTE> body;
  BYTE data[READ_SIZE];
};

#endif  // ZAZ_TRANSPORT_REQUESTBLOCK_H_
