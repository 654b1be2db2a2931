// CAsyncHttpHandler: runs one task's HTTP request on a thread of its own and
// feeds the answer to the task's frame decoder while it arrives.
//
// The task configures it once (Init, SetRequestHeader, SetRequest,
// SetTimeout) and calls Start on each execution; the destructor stops it.
//
// Contracts:
//  - Each run ends with the task's in-progress flag cleared and IsFinished
//    TRUE, unless Stop cut it short. A run that cannot take place (no
//    session, or a URL that is not http or https) reports 500 "Unkown
//    Error!".
//  - A run reports at most one failure of its own (status 500): the HTTP
//    status with its "QK_Error" text, a transport failure or the time-out,
//    or "Parse Data Error!" for bytes the decoder rejects, for a frame that
//    cannot complete within the decode window, or for an answer that ends
//    inside a frame.
//  - The decoder is offered up to DECODE_WINDOW bytes, enough for any
//    well-formed frame, and only when it can make progress: a frame that
//    arrives in many pieces is offered once it is whole.
//  - Start during a run returns TRUE and makes no second thread; if that run
//    has already ended its request, the worker runs the request once more.
#ifndef ZAZADIVE_TRANSPORT_ASYNCHTTPHANDLER_H_
#define ZAZADIVE_TRANSPORT_ASYNCHTTPHANDLER_H_

#include <atomic>

#include "ZAZadIve.h"
#include "support/BSRingBuffer.h"
#include "transport/IAsyncHttpHandler.h"

namespace DORevEdo {
class CCmdTask;
}
class CAsyncHttpSession;

class CAsyncHttpHandler : public IAsyncHttpHandler {
 public:
  enum : UINT {
    RING_CAPACITY = 0x50000,
    // Twice the largest binary frame (65,541 bytes), so that bytes the
    // decoder passes over in front of a frame do not keep it from completing.
    DECODE_WINDOW = 0x20000,
    DEFAULT_TIMEOUT = 120000,
  };

  CAsyncHttpHandler();
  virtual ~CAsyncHttpHandler();  // Stop(3) first
  CAsyncHttpHandler(const CAsyncHttpHandler&) = delete;
  CAsyncHttpHandler& operator=(const CAsyncHttpHandler&) = delete;

  // TRUE when the buffers were made; without them every byte is dropped.
  BOOL Init(DORevEdo::CCmdTask* pTask);
  void SetRequestHeader(const char* pszName, const char* pszValue);
  void RemoveRequestHeader(const char* pszName);
  // A second call replaces (and frees) the earlier copy.
  void SetRequest(const CString& strUrl, const BYTE* pBody, DWORD nBodyLength);
  // Bounds each later run from connecting to the last byte (default
  // 120000 ms); 0 or less: no bound. A run that exceeds it is cancelled and
  // reported as 500 "Unkown Error!".
  void SetTimeout(long nMilliseconds);
  // TRUE when a worker is running afterwards.
  BOOL Start();
  // Cancels the run, waits for the worker (nSeconds, 0 or less: 3; where a
  // thread cannot be ended from outside, until it ends) and frees the
  // session. Nothing reaches the task afterwards.
  void Stop(int nSeconds);
  BOOL IsRunning() const { return m_bRunning.load(); }
  BOOL IsFinished() const { return m_bFinished.load(); }
  DWORD GetReceived() const { return m_nReceived.load(); }

  // IAsyncHttpHandler: called by the session.
  LONG OnRequestBegin() override;
  LONG OnRequestEnd() override;
  LONG OnStatusCode(LONG nStatus) override;
  LONG OnData(const BYTE* pData, DWORD nCount) override;

 private:
  // The worker's parameter block: filled before the thread is resumed.
  struct ThreadBlock {
    HANDLE hThread;
    CAsyncHttpHandler* pOwner;
  };

  static UINT ThreadProc(LPVOID pParam);
  UINT Run();
  void RunOnce();
  // Offers the waiting bytes to the decoder while it can make progress.
  void ParseReceived();
  // The worker's end of a run: the last decode and the truncation check.
  void FinishRun();
  // Reports a failure of the run, once per run.
  void ReportFailure(const CString& strText);
  void EndWithoutRequest();

  DORevEdo::CCmdTask* m_pTask;
  CAsyncHttpSession* m_pSession;  // under m_cs; used by the worker
  CBSRingBuffer m_ringBuffer;     // the worker's, and Start's while none runs
  std::atomic<DWORD> m_nReceived;
  std::atomic<BOOL> m_bFinished;
  std::atomic<BOOL> m_bRunning;
  std::atomic<BOOL> m_bDataSeen;
  CCriticalSection m_cs;
  ThreadBlock m_thread;              // under m_cs
  CWinThread* m_pThread;             // under m_cs; owns m_thread.hThread
  CString m_strUrl;                  // under m_cs
  BYTE* m_pBody;                     // under m_cs
  DWORD m_nBodyLength;               // under m_cs
  CStringArray m_arrRequestHeaders;  // under m_cs
  long m_nTimeout;                   // under m_cs
  BOOL m_bRestart;                   // under m_cs: run once more when this run ends
  std::atomic<BOOL> m_bStopping;

  // The worker's per-run state.
  BYTE* m_pWindow;  // DECODE_WINDOW bytes: what one decode attempt sees
  UINT m_nNeed;     // data size at which a decode can progress; 0: at a marker byte
  UINT m_nDiscard;  // bytes still to drop of a frame too large for the window
  BOOL m_bRunFailed;
  BOOL m_bRunEnded;
};

#endif  // ZAZADIVE_TRANSPORT_ASYNCHTTPHANDLER_H_
