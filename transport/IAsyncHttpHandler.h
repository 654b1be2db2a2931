// What an asynchronous HTTP session reports to its handler.
#ifndef ZAZ_TRANSPORT_IASYNCHTTPHANDLER_H_
#define ZAZ_TRANSPORT_IASYNCHTTPHANDLER_H_

#include <windows.h>

#include "transport/RunFailure.h"

class IAsyncHttpHandler {
 public:
  virtual void OnRequestBegin() = 0;
  virtual void OnRequestEnd() = 0;
  virtual void OnStatusCode(LONG nStatus) = 0;
  virtual void OnData(const BYTE* pData, DWORD nCount) = 0;
  // Bracket the OnData pieces of one read: in between, a handler may hold
  // its decoding back until EndData, so that the frames of a read are
  // decoded (and their parts reported) together rather than one by one.
  // EndData(FALSE): the read was cut short by a cancel; nothing more of
  // it is to be decoded.
  virtual void BeginData() {}
  virtual void EndData(BOOL /*bDecode*/) {}
  // The run failed (a WinInet call, a wait or a bound of the run): once,
  // before its OnRequestEnd; reported as 500 "Unkown Error!" with this
  // failure kept beside it.
  virtual void OnRunFailure(const RunFailure& failure) = 0;

 protected:
  // No one deletes through this interface, so it has no destructor slot.
  ~IAsyncHttpHandler() = default;
};

#endif  // ZAZ_TRANSPORT_IASYNCHTTPHANDLER_H_
