// What an asynchronous HTTP session reports to its handler. Every call
// returns 0; the session does not look at the result.
#ifndef ZAZ_TRANSPORT_IASYNCHTTPHANDLER_H_
#define ZAZ_TRANSPORT_IASYNCHTTPHANDLER_H_

#include <windows.h>

#include "transport/RunFailure.h"

class IAsyncHttpHandler {
 public:
  virtual LONG OnRequestBegin() = 0;
  virtual LONG OnRequestEnd() = 0;
  virtual LONG OnStatusCode(LONG nStatus) = 0;
  virtual LONG OnData(const BYTE* pData, DWORD nCount) = 0;
  // The run failed (a WinInet call, a wait or a bound of the run): once,
  // before its OnRequestEnd; reported as 500 "Unkown Error!" with this
  // failure kept beside it.
  virtual LONG OnRunFailure(const RunFailure& failure) = 0;

 protected:
  // No one deletes through this interface, so it has no destructor slot.
  ~IAsyncHttpHandler() = default;
};

#endif  // ZAZ_TRANSPORT_IASYNCHTTPHANDLER_H_
