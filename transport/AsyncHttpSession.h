// CAsyncHttpSession: HTTP requests over WinInet in asynchronous mode, one
// run at a time, the answer handed to an IAsyncHttpHandler piece by piece.
//
// Use: Open(handler) once; per run, on one worker thread, SetRequestHeader
// for each header and SendRequest; to stop, from any thread, Cancel, then
// Close, then (after the worker has ended) delete.
//
// Contracts:
//  - SendRequest returns when the run is over: the answer ended, a WinInet
//    call failed, the server stayed silent for longer than the time-out, or
//    the session was cancelled. Every run starts with its events re-armed.
//    A run that is not cancelled and gets past the URL check ends with
//    exactly one OnRequestEnd, and a failure (a WinInet error or the
//    time-out) reports OnStatusCode(500) once before it.
//  - The body is read as it arrives: the session asks WinInet how many bytes
//    are there, reads at most that many, and hands them on in pieces of at
//    most READ_PIECE bytes, so no piece waits for later bytes. It is read
//    until WinInet reports no more: how the answer ended (whole or cut
//    short) is the handler's to judge from the bytes.
//  - The head is judged by CResponseHeadCheck before anything of it is
//    used: a bad one ends the run with one 500 and no header recorded; an
//    interim answer that WinInet hands up as the final one is passed over,
//    the head after it read from the body. Only a 200 has its body read.
//  - Requests never follow a redirect and never touch WinInet's cookies or
//    its URL cache.
//  - Cancel is final: it wakes a waiting run, silences the handler, and
//    every later run ends at once without a handler call.
//  - Close takes every handle out of g_asyncSessionMap before closing it and
//    returns only when no status notification for this session is still in
//    progress, so none reaches a destroyed session. What WinInet may still
//    write into after a close (the request block) lives in g_closingHandles
//    until that handle's HANDLE_CLOSING.
#ifndef ZAZ_TRANSPORT_ASYNCHTTPSESSION_H_
#define ZAZ_TRANSPORT_ASYNCHTTPSESSION_H_

#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "afx.h"
#include "support/ReadWriteLock.h"
#include "transport/AsyncSessionMap.h"
#include "transport/IAsyncHttpHandler.h"
#include "transport/RequestBlock.h"
#include "transport/ResponseHeadCheck.h"

// The module's one WinInet status callback; routes by handle through
// g_asyncSessionMap.
void CALLBACK StatusCallback(HINTERNET hInternet, DWORD_PTR dwContext, DWORD dwStatus,
                             LPVOID lpvInfo, DWORD dwInfoLength);

class CAsyncHttpSession {
 public:
  // Size of the buffers that CrackUrl expects.
  enum { URL_BUFFER_SIZE = 2048, HOST_BUFFER_SIZE = 256, READ_PIECE = 255 };

  CAsyncHttpSession();
  ~CAsyncHttpSession();
  CAsyncHttpSession(const CAsyncHttpSession&) = delete;
  CAsyncHttpSession& operator=(const CAsyncHttpSession&) = delete;

  // Opens the asynchronous internet handle and installs the status
  // callback. FALSE when either fails (nothing is left open or mapped).
  BOOL Open(IAsyncHttpHandler* pHandler);
  void Close();
  void Cancel();

  // Request headers: names unique and case-sensitive. SetRequestHeader is
  // for the worker thread before SendRequest.
  void SetRequestHeader(const char* pszName, const char* pszValue);
  void ClearHeaders();

  // "Name: value" without its line end; other lines are ignored. Changes
  // the line in place.
  void ParseResponseHeaderLine(char* pszLine);
  // The first response header of this run whose name matches ignoring
  // case, or "": of those the library reads (QK_Error), recorded as the
  // head comes in.
  CString GetResponseHeader(const CString& strName);

  // Canonicalises pszUrl (a URL_BUFFER_SIZE buffer) in place and splits it.
  // 2 for http and https, 1 for ftp, 0 otherwise or on failure. The host
  // buffer holds HOST_BUFFER_SIZE bytes, the path URL_BUFFER_SIZE. The
  // host, port and scheme come from the URL as given: canonicalisation (in
  // Wine at least) escapes an IPv6 address's brackets.
  int CrackUrl(char* pszUrl, char* pszHost, char* pszPath, INTERNET_PORT* pnPort,
               BOOL* pbSecure = nullptr);

  // Bounds every wait of each later run: connecting, and each wait for the
  // answer to make progress; 0: no bound. An answer that keeps arriving is
  // never cut. WinInet's own connect, send and receive time-outs are set to
  // the same value.
  void SetTimeout(DWORD nMilliseconds) { m_nTimeout = nMilliseconds; }
  // The bounds of each later run beside the silence, counted from the send.
  // The head (status line and headers) must be in within two time-outs
  // (none without a time-out); a whole-run deadline (0: none) ends a run
  // that is still going nRunMs after its send; a progress bound (either 0:
  // none) ends a run whose body brings fewer than nBytesPerSecond over a
  // span of nSeconds seconds, spans counted one after another from the
  // send. Each ends the run as a failure of its own class.
  void SetRunBounds(DWORD nRunMs, DWORD nBytesPerSecond, DWORD nSeconds) {
    m_nRunDeadline = nRunMs;
    m_nMinSpeed = nBytesPerSecond;
    m_nSpeedSeconds = nSeconds;
  }

  // The task whose runs g_runExchanges records (0: none), from the next
  // run on.
  void SetExchangeKey(long nKey) { m_nExchangeKey = nKey; }

  // One run; see the contracts above.
  void SendRequest(const char* pszUrl, const char* pszUser, const char* pszPassword,
                   const BYTE* pBody, DWORD nBodyLength);

  // A WinInet notification for one of this session's handles.
  void OnInternetStatus(DWORD dwStatus, LPVOID lpvInfo, DWORD dwInfoLength);

  // Sets the handler, re-arms the four events and clears m_bClosed.
  void ResetEvents(IAsyncHttpHandler* pHandler);

  // For tests: the handles held now.
  HINTERNET GetInternetHandle();
  HINTERNET GetConnectHandle();
  HINTERNET GetRequestHandle();

 private:
  friend void CALLBACK StatusCallback(HINTERNET, DWORD_PTR, DWORD, LPVOID, DWORD);

  enum WaitResult { WAIT_DONE, WAIT_CANCELLED, WAIT_EXPIRED };

  // OnInternetStatus, one notification each.
  void OnResponseReceived(LPVOID lpvInfo, DWORD dwInfoLength);
  void OnConnectionClosed();
  void OnHandleCreated(LPVOID lpvInfo, DWORD dwInfoLength);
  void OnRequestComplete(LPVOID lpvInfo, DWORD dwInfoLength);

  // Enters a handle that the run made (returned directly or delivered by
  // the callback) in its field and in the map. FALSE, changing nothing, when
  // no run is active, the field is taken or the handle is entered already.
  BOOL AdoptHandle(HINTERNET hNew, HINTERNET* phField);
  // Takes a handle out of its field and the map and closes it, unless
  // someone else took it first. pBlock (owned from here on) lives until
  // WinInet has finished with the handle.
  void ReleaseHandle(HINTERNET* phField, CRequestBlock* pBlock);
  // Waits until no status notification for this session is in progress.
  void WaitForCallbacks();

  // The run's phases, in order. Each returns FALSE when the run is over
  // (and has been ended).
  // *phInternet: the internet handle the run works with.
  BOOL BeginRun(HINTERNET* phInternet);
  BOOL Connect(HINTERNET hInternet, const char* pszHost, INTERNET_PORT nPort, const char* pszUser,
               const char* pszPassword, HINTERNET* phConnect);
  BOOL OpenRequest(HINTERNET hConnect, const char* pszPath, BOOL bSecure, BOOL bPost,
                   HINTERNET* phRequest);
  BOOL Send(HINTERNET hRequest, const BYTE* pBody, DWORD nBodyLength);
  BOOL Answer(HINTERNET hRequest);
  void Stream(HINTERNET hRequest);
  void EndRun(BOOL bNotify);

  // After a WinInet call that may complete later (bDone: it completed at
  // once): waits for evt while the call is pending. FALSE when the run is
  // over: the call failed, the wait timed out or the session was cancelled.
  BOOL Settle(BOOL bDone, CEvent& evt);
  // Waits for evt; the time-out counts from the last notification seen. An
  // end of the answer announced meanwhile does not end the wait: the
  // pending operation still brings its last bytes.
  WaitResult Await(CEvent& evt);
  // Reports the failure and ends the run; FALSE.
  BOOL FailRun(const RunFailure& failure);
  void Fail(const RunFailure& failure);
  // A failed WinInet call, classed by how far the run had come.
  RunFailure WinInetFailure(DWORD nError) const;
  // The bound of the run (head, whole run, progress) that has passed by
  // nNow, or none; else *pnWait is the time until the next one can pass
  // (INFINITE: none).
  RunFailure CheckBounds(ULONGLONG nNow, DWORD* pnWait);
  // Raises the run's phase to at least phase.
  void ReachPhase(RunPhase phase);
  BOOL IsCancelled() const { return m_bCancelled.load(); }
  void ApplyTimeouts(HINTERNET hRequest);
  void RecordHeaders(const std::string& raw);
  // The head as WinInet hands it up, judged.
  CResponseHeadCheck::Result QueryHead(HINTERNET hRequest, std::string* pRaw);
  // After an interim answer that WinInet took for the final one: reads the
  // next head from the body into *pRaw, the bytes after it into
  // m_strPending, and judges it. FALSE when the run is over.
  BOOL ReadHeadFromBody(HINTERNET hRequest, std::string* pRaw, CResponseHeadCheck::Result* pHead);
  // Reports the head's failure and ends the run; FALSE.
  BOOL FailHead(const CResponseHeadCheck::Result& head);
  // The bytes WinInet holds for the answer now; 0 once it has ended.
  BOOL QueryAvailable(HINTERNET hRequest, DWORD* pnAvailable);
  BOOL ReadAvailable(HINTERNET hRequest, DWORD nWant, DWORD* pnRead);
  BOOL Deliver(const BYTE* pData, DWORD nCount);
  // Delivers what the body may still hold of these bytes; FALSE when the
  // run is over (cancelled, or its body is whole).
  BOOL DeliverBody(const BYTE* pData, DWORD nCount);

  CReadWriteLock m_lock;
  std::atomic<IAsyncHttpHandler*> m_pHandler;
  // The handles change under the session map's lock only.
  HINTERNET m_hInternet ZAZ_GUARDED_BY(g_asyncSessionMap.m_cs);
  HINTERNET m_hConnect ZAZ_GUARDED_BY(g_asyncSessionMap.m_cs);
  HINTERNET m_hRequest ZAZ_GUARDED_BY(g_asyncSessionMap.m_cs);
  CEvent m_evtConnectCreated;
  CEvent m_evtRequestCreated;
  CEvent m_evtRequestComplete;
  CEvent m_evtClosed;
  std::atomic<BOOL> m_bClosed;
  std::atomic<BOOL> m_bOpeningRequest;
  CStringArray m_arrRequestHeaders;
  CStringArray m_arrResponseHeaders;

  std::atomic<BOOL> m_bCancelled;
  std::atomic<DWORD> m_nTimeout;
  // The error of the last completed asynchronous operation (0: success).
  std::atomic<DWORD> m_nAsyncError;
  // Under g_asyncSessionMap.m_cs: Close has run; a run is between its start
  // and its end (Close then leaves the internet handle to the run's end);
  // notifications for this session in progress, and the event set while
  // there are none.
  BOOL m_bShut ZAZ_GUARDED_BY(g_asyncSessionMap.m_cs);
  BOOL m_bRunActive ZAZ_GUARDED_BY(g_asyncSessionMap.m_cs);
  int m_nInCallback ZAZ_GUARDED_BY(g_asyncSessionMap.m_cs);
  CEvent m_evtNoCallback;
  // Notifications seen for this session; a wait times out only after a
  // whole time-out without one.
  std::atomic<unsigned> m_nProgress;
  // The run's request block; the worker's.
  CRequestBlock* m_pBlock;

  // How far the run has come (a RunPhase), raised by the worker and by
  // WinInet's notifications.
  std::atomic<int> m_nPhase;
  std::atomic<DWORD> m_nRunDeadline;
  std::atomic<DWORD> m_nMinSpeed;
  std::atomic<DWORD> m_nSpeedSeconds;
  std::atomic<long> m_nExchangeKey{0};
  // The worker's, per run: when the request went out (0: not yet), the
  // body bytes read, the start of the current progress span and the bytes
  // read by then, and why the last wait expired.
  ULONGLONG m_nSendTick;
  ULONGLONG m_nBodyBytes;
  ULONGLONG m_nSpanTick;
  ULONGLONG m_nSpanBytes;
  RunFailure m_expiry;
  // The worker's, for a head read from the body: the body bytes already
  // read with it, and the length it gave the body (WinInet, which took the
  // interim answer for the whole, reads on to the close).
  std::string m_strPending;
  bool m_bBodyCapped;
  uint64_t m_nBodyLeft;
};

#endif  // ZAZ_TRANSPORT_ASYNCHTTPSESSION_H_
