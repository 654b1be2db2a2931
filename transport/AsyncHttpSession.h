// CAsyncHttpSession: HTTP requests over WinInet in asynchronous mode, one
// run at a time, the answer handed to an IAsyncHttpHandler piece by piece.
//
// Use: Open(handler) once; per run, on one worker thread, SetRequestHeader
// for each header and SendRequest; to stop, from any thread, Cancel, then
// Close, then (after the worker has ended) delete.
//
// Contracts:
//  - SendRequest returns when the run is over: the answer ended, a WinInet
//    call failed, the run's time-out passed, or the session was cancelled.
//    Every run starts with its events re-armed. A run that is not cancelled
//    and gets past the URL check ends with exactly one OnRequestEnd, and a
//    failure (a WinInet error or the time-out) reports OnStatusCode(500)
//    once before it.
//  - Cancel is final: it wakes a waiting run, silences the handler, and
//    every later run ends at once without a handler call.
//  - Close takes every handle out of g_asyncSessionMap before closing it and
//    returns only when no status notification for this session is still in
//    progress, so none reaches a destroyed session.
//  - The body is read until a read returns no bytes: a connection that
//    closes right after the last bytes loses none of them.
#ifndef ZAZADIVE_TRANSPORT_ASYNCHTTPSESSION_H_
#define ZAZADIVE_TRANSPORT_ASYNCHTTPSESSION_H_

#include <windows.h>
#include <wininet.h>

#include <atomic>

#include "afx.h"
#include "support/ReadWriteLock.h"
#include "transport/IAsyncHttpHandler.h"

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
  void RemoveRequestHeader(const char* pszName);
  void ClearHeaders();

  // "Name: value" without its line end; other lines are ignored. Changes
  // the line in place.
  void ParseResponseHeaderLine(char* pszLine);
  // The first response header of this run whose name matches ignoring
  // case, or "".
  CString GetResponseHeader(const CString& strName);

  // Canonicalises pszUrl (a URL_BUFFER_SIZE buffer) in place and splits it.
  // 2 for http and https, 1 for ftp, 0 otherwise or on failure. The host
  // buffer holds HOST_BUFFER_SIZE bytes, the path URL_BUFFER_SIZE.
  int CrackUrl(char* pszUrl, char* pszHost, char* pszPath, INTERNET_PORT* pnPort);

  // Bounds each later run, from connecting to the last byte; 0: no bound.
  void SetTimeout(DWORD nMilliseconds) { m_nTimeout = nMilliseconds; }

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
  class CDeadline;

  // Enters a handle that the run made (returned directly or delivered by
  // the callback) in its field and in the map. FALSE, changing nothing, when
  // no run is active, the field is taken or the handle is entered already.
  BOOL AdoptHandle(HINTERNET hNew, HINTERNET* phField);
  // Takes a handle out of its field and the map and closes it, unless
  // someone else took it first.
  void ReleaseHandle(HINTERNET* phField, BOOL bRemoveCallback);
  // Waits until no status notification for this session is in progress.
  void WaitForCallbacks();

  WaitResult WaitFor(CEvent& evt, const CDeadline& deadline);
  WaitResult WaitForRead(const CDeadline& deadline);
  // Logs "Connect Error" with nError and reports 500 to the handler.
  void Fail(DWORD nError);
  BOOL IsCancelled() const { return m_bCancelled.load(); }
  void RecordHeaders(HINTERNET hRequest);
  BOOL ReadStatus(HINTERNET hRequest, LONG* pnStatus);
  void ReadBody(HINTERNET hRequest, const CDeadline& deadline);
  void EndRun(BOOL bNotify);

  CReadWriteLock m_lock;
  std::atomic<IAsyncHttpHandler*> m_pHandler;
  // The handles change under g_asyncSessionMap.m_cs only.
  HINTERNET m_hInternet;
  HINTERNET m_hConnect;
  HINTERNET m_hRequest;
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
  BOOL m_bShut;
  BOOL m_bRunActive;
  int m_nInCallback;
  CEvent m_evtNoCallback;
  // Filled by WinInet while a read is pending, so they outlive the run's
  // frame when a time-out or Cancel leaves a read behind.
  INTERNET_BUFFERSA m_buffers;
  BYTE m_readBuffer[READ_PIECE + 1];
};

#endif  // ZAZADIVE_TRANSPORT_ASYNCHTTPSESSION_H_
