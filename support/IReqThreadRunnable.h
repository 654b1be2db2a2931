// IReqThreadRunnable: what the worker thread of CReqThread calls back.
//
// Every call runs on the worker thread with no lock of CReqThread held and
// returns a status of the HRESULT kind (negative: failure, 0: success).
#ifndef ZAZ_SUPPORT_IREQTHREADRUNNABLE_H_
#define ZAZ_SUPPORT_IREQTHREADRUNNABLE_H_

#include <windows.h>

#include "afx.h"

class CReqQueue;

class IReqThreadRunnable {
 public:
  // First thing on the thread: the queue to serve. Failure (or a null
  // queue) ends the thread at once, with no further call.
  virtual HRESULT GetReqQueue(CReqQueue** ppQueue) = 0;
  // Before the loop. Failure ends the thread; OnReqThreadEnd is not called.
  virtual HRESULT OnReqThreadBegin() = 0;
  // Once per item (never null), in push order. A negative status ends the
  // loop after this item; an exception is swallowed. The worker deletes the
  // item afterwards either way.
  virtual HRESULT OnRequest(CObject* pRequest) = 0;
  // After the loop, when OnReqThreadBegin succeeded.
  virtual HRESULT OnReqThreadEnd() = 0;

 protected:
  ~IReqThreadRunnable() = default;
};

#endif  // ZAZ_SUPPORT_IREQTHREADRUNNABLE_H_
