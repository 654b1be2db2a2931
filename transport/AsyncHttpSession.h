// CAsyncHttpSession: HTTP requests over WinInet in asynchronous mode, one
// run at a time, the answer handed to an IAsyncHttpHandler piece by piece.
//
// A run is a state machine that WinInet's completions advance: StartRun
// sets it up, and each Turn goes through its steps (begin and URL check,
// connect, open request, send, head, then query available, read, deliver
// until the body is over, end) as far as it can without waiting. A step
// whose WinInet call completes at once goes on to the next in the same
// turn; one that is pending ends the turn. Its completion (or a bound of
// the run coming due) is announced to the run's IRunWake, which has the
// next turn done; no thread waits for the network meanwhile.
//
// Use: Open(handler) once; per run, SetRequestHeader for each header,
// StartRun, then Turn whenever the wake says so (never two at once) until
// it says the run is over; SendRequest does all that on the calling thread.
// To stop, from any thread, Cancel; once no turn is under way or to come,
// AbortRun, Close, then delete.
//
// Contracts:
//  - A run that is not cancelled and gets past the URL check ends with
//    exactly one OnRequestEnd, and a failure (a WinInet error or a bound)
//    reports OnStatusCode(500) once before it. Every run starts afresh.
//  - The body is read as it arrives: the session asks WinInet how many bytes
//    are there, reads at most that many, and hands them on in pieces of at
//    most READ_PIECE bytes, so no piece waits for later bytes. It is read
//    until WinInet reports no more: how the answer ended (whole or cut
//    short) is the handler's to judge from the bytes. One turn does at most
//    STEPS_PER_TURN steps, so that a fast answer leaves the threads to
//    other runs as well.
//  - The head is judged by CResponseHeadCheck before anything of it is
//    used: a bad one ends the run with one 500 and no header recorded; an
//    interim answer that WinInet hands up as the final one is passed over,
//    the head after it read from the body. Only a 200 has its body read.
//  - Requests never follow a redirect and never touch WinInet's cookies or
//    its URL cache.
//  - Cancel is final: it wakes the run, silences the handler, and the next
//    turn (and every later run) ends at once without a handler call.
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
#include <vector>

#include "afx.h"
#include "support/ReadWriteLock.h"
#include "transport/AsyncSessionMap.h"
#include "transport/IAsyncHttpHandler.h"
#include "transport/IRunWake.h"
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
  // for the run's owner before StartRun.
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

  // Sets up one run (see the contracts above); the first Turn begins it.
  // The session works on copies of the strings and the body.
  void StartRun(const char* pszUrl, const char* pszUser, const char* pszPassword, const BYTE* pBody,
                DWORD nBodyLength);
  enum TurnResult {
    TURN_OVER,     // the run has ended
    TURN_WAITING,  // for WinInet: the wake comes with its completion, or by
                   // GetWakeDeadline
    TURN_YIELDED,  // more can be done at once: another turn, after others
  };
  TurnResult Turn();
  // After TURN_WAITING: when the run wants a turn even without news
  // (GetTickCount64's clock; NO_DEADLINE: none).
  static constexpr ULONGLONG NO_DEADLINE = ~0ULL;
  ULONGLONG GetWakeDeadline() const { return m_nWakeDeadline; }
  // Ends a run that is not over, with no handler call. Only while no turn
  // is under way or to come.
  void AbortRun();
  // One run driven to its end on the calling thread.
  void SendRequest(const char* pszUrl, const char* pszUser, const char* pszPassword,
                   const BYTE* pBody, DWORD nBodyLength);
  // Who hears that the run can go on (null: SendRequest's own wait). Set
  // before StartRun.
  void SetWake(IRunWake* pWake) { m_pWake = pWake; }

  // A WinInet notification for one of this session's handles.
  void OnInternetStatus(DWORD dwStatus, LPVOID lpvInfo, DWORD dwInfoLength);

  // For tests: the handles held now.
  HINTERNET GetInternetHandle();
  HINTERNET GetConnectHandle();
  HINTERNET GetRequestHandle();

  enum { STEPS_PER_TURN = 192 };  // some 64 rounds of query, read and deliver

 private:
  friend void CALLBACK StatusCallback(HINTERNET, DWORD_PTR, DWORD, LPVOID, DWORD);

  // The run's steps, in order; the body goes round query, read, deliver,
  // reading again after a delivery while reads bring bytes.
  enum class Step {
    kBegin,
    kConnect,
    kOpenRequest,
    kSend,
    kHead,
    kHeadFromBody,
    kQueryAvailable,
    kRead,
    kDeliver,
    kEnd
  };
  // What a step did: went on to another step, left a WinInet call pending,
  // or ended the run.
  enum class StepResult { kGo, kPending, kOver };

  // OnInternetStatus, one notification each.
  void OnResponseReceived(LPVOID lpvInfo, DWORD dwInfoLength);
  void OnConnectionClosed();
  void OnHandleCreated(LPVOID lpvInfo, DWORD dwInfoLength);
  void OnRequestComplete(LPVOID lpvInfo, DWORD dwInfoLength);
  // Has the run's wake do a turn.
  void Wake();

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

  // The one place where the step changes.
  void GoTo(Step next);
  // The step's work: Do starts it, Finish takes its pending call's result.
  StepResult Do();
  StepResult Finish();
  // A pending call's turn: FALSE while it is still pending (the bounds then
  // looked at and the wake deadline set); *pResult when the run is over.
  BOOL Settled(StepResult* pResult);
  // After a call that may complete later: kGo when bDone, kPending when it
  // is pending, else the run's failure.
  StepResult Issued(BOOL bDone);
  // Clears the news of the last call before the next one.
  void Arm();

  StepResult DoBegin();
  StepResult DoConnect();
  StepResult DoOpenRequest();
  StepResult DoSend();
  StepResult DoHead();
  StepResult DoHeadFromBody();
  StepResult DoQueryAvailable();
  StepResult DoRead();
  StepResult FinishRead();
  StepResult DoDeliver();
  // The head is judged: reports it and goes on to the body, or ends.
  StepResult TakeHead(const CResponseHeadCheck::Result& head, const std::string& raw,
                      bool bInterim);

  BOOL BeginRun();
  void EndRun(BOOL bNotify);
  // Reports the failure and ends the run; kOver.
  StepResult FailRun(const RunFailure& failure);
  void Fail(const RunFailure& failure);
  // A failed WinInet call, classed by how far the run had come.
  RunFailure WinInetFailure(DWORD nError) const;
  // The bound of the run (head, whole run, progress) that has passed by
  // nNow, or none; else *pnWait is the time until the next one can pass
  // (INFINITE: none).
  RunFailure CheckBounds(ULONGLONG nNow, DWORD* pnWait);
  // The silence bound beside those: a failure once the pending call has
  // gone a whole time-out without a notification, counted from its start or
  // from the turn that last saw one come; else *pnWait is lowered to the
  // time left.
  // A failure that ended a pending call, classed as the time-out it was
  // when the call had been silent for a whole time-out before it.
  RunFailure CompletionFailure(DWORD nError) const;
  RunFailure CheckSilence(ULONGLONG nNow, DWORD* pnWait);
  // Raises the run's phase to at least phase.
  void ReachPhase(RunPhase phase);
  BOOL IsCancelled() const { return m_bCancelled.load(); }
  void ApplyTimeouts(HINTERNET hRequest);
  void RecordHeaders(const std::string& raw);
  // The head as WinInet hands it up, judged.
  CResponseHeadCheck::Result QueryHead(HINTERNET hRequest, std::string* pRaw);
  // Reports the head's failure and ends the run; kOver.
  StepResult FailHead(const CResponseHeadCheck::Result& head);
  BOOL Deliver(const BYTE* pData, DWORD nCount);

  CReadWriteLock m_lock;
  std::atomic<IAsyncHttpHandler*> m_pHandler;
  std::atomic<IRunWake*> m_pWake{nullptr};
  CEvent m_evtWake;  // auto-reset: SendRequest's wake
  // The handles change under the session map's lock only.
  HINTERNET m_hInternet ZAZ_GUARDED_BY(g_asyncSessionMap.m_cs);
  HINTERNET m_hConnect ZAZ_GUARDED_BY(g_asyncSessionMap.m_cs);
  HINTERNET m_hRequest ZAZ_GUARDED_BY(g_asyncSessionMap.m_cs);
  std::atomic<BOOL> m_bOpeningRequest;
  CStringArray m_arrRequestHeaders;
  CStringArray m_arrResponseHeaders;

  std::atomic<BOOL> m_bCancelled;
  std::atomic<DWORD> m_nTimeout;
  // News of the pending call, set by the callback before it wakes the run:
  // a handle was created for it, it completed, and with which error (0:
  // success).
  std::atomic<BOOL> m_bCreated;
  std::atomic<BOOL> m_bCompleted;
  std::atomic<DWORD> m_nAsyncError;
  // Under g_asyncSessionMap.m_cs: Close has run; a run is between its start
  // and its end (Close then leaves the internet handle to the run's end);
  // notifications for this session in progress, and the event set while
  // there are none.
  BOOL m_bShut ZAZ_GUARDED_BY(g_asyncSessionMap.m_cs);
  BOOL m_bRunActive ZAZ_GUARDED_BY(g_asyncSessionMap.m_cs);
  int m_nInCallback ZAZ_GUARDED_BY(g_asyncSessionMap.m_cs);
  // Threads in WaitForCallbacks. The event is reset by a waiter and set by
  // the last notification out only while one waits: a notification
  // changes no event otherwise (under Wine each change is a round trip to
  // its server).
  int m_nCallbackWaiters ZAZ_GUARDED_BY(g_asyncSessionMap.m_cs);
  CEvent m_evtNoCallback;
  // When the last notification for this session came: a pending call
  // times out only after a whole time-out without one. Its own time, not
  // that of the turn that sees it: WinInet may bring all the news of a call
  // at its start, long before the run next looks, and a silence counted
  // from that look would outlast WinInet's own receive bound.
  std::atomic<ULONGLONG> m_nLastNoteTick{0};
  // For the last REQUEST_COMPLETE: when it came, and the notification
  // before it, so that the run can tell how long the call had been silent.
  std::atomic<ULONGLONG> m_nCompleteTick{0};
  std::atomic<ULONGLONG> m_nNoteBeforeComplete{0};

  // How far the run has come (a RunPhase), raised by the turns and by
  // WinInet's notifications.
  std::atomic<int> m_nPhase;
  std::atomic<DWORD> m_nRunDeadline;
  std::atomic<DWORD> m_nMinSpeed;
  std::atomic<DWORD> m_nSpeedSeconds;
  std::atomic<long> m_nExchangeKey{0};

  // The run's own, used by one turn at a time (each turn is handed over
  // under the executor's lock, or the run is SendRequest's):
  Step m_step;
  bool m_bPending;          // the step's WinInet call has not completed yet
  ULONGLONG m_nQuietSince;  // when the pending call was made
  ULONGLONG m_nWakeDeadline;
  CRequestBlock* m_pBlock;
  std::string m_strUrl;
  std::string m_strUser;
  std::string m_strPassword;
  std::vector<BYTE> m_body;
  std::string m_strHost;
  std::string m_strPath;
  INTERNET_PORT m_nPort;
  BOOL m_bSecure;
  HINTERNET m_hRunInternet;  // the run's copies of the handles
  HINTERNET m_hRunConnect;
  HINTERNET m_hRunRequest;
  // When the request went out (0: not yet), the body bytes read, the start
  // of the current progress span and the bytes read by then.
  ULONGLONG m_nSendTick;
  ULONGLONG m_nBodyBytes;
  ULONGLONG m_nSpanTick;
  ULONGLONG m_nSpanBytes;
  // The body's round: the bytes the last query counted (0 once a read has
  // brought bytes); whether the read takes whatever is there (IRF_NO_WAIT)
  // rather than what the query counted; the bytes it asked for; and the
  // bytes to hand on.
  DWORD m_nAvailable;
  bool m_bTakeWhatIsThere;
  DWORD m_nAsked;
  const BYTE* m_pDeliver;
  DWORD m_nDeliver;
  // A head read from the body: while it is (its text so far in
  // m_strPending), the body bytes already read with it, and the length it
  // gave the body (WinInet, which took the interim answer for the whole,
  // reads on to the close).
  bool m_bHeadInBody;
  std::string m_strPending;
  bool m_bBodyCapped;
  uint64_t m_nBodyLeft;
};

#endif  // ZAZ_TRANSPORT_ASYNCHTTPSESSION_H_
