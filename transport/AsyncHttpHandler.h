// CAsyncHttpHandler: runs one task's HTTP request in turns on the run
// executor and feeds the answer to the task's frame decoder while it
// arrives.
//
// The task configures it once (Init, SetRequestHeader, SetRequest,
// SetTimeout) and calls Start on each execution; the destructor stops it.
// Start enters the run at the module's gate (at most the most transfers on
// the network at once, the rest waiting in start order); once it is in,
// its session's steps are done in turns on the executor's threads, each
// turn posted by a WinInet completion, a deadline of the run, or the run
// itself. No thread is held while the run waits.
//
// A run's life is the state machine of transport/RunState.h; Enter is the
// one place where it changes, and CompleteRun the one place where a run
// ends.
//
// Contracts:
//  - Every run that Start began ends with exactly one terminal report and
//    then the target's ClearInProgress, unless Stop cut it short: the
//    decoder's own (the last part, a 304, an error frame), or one 500 from
//    Fail. A run that cannot take place (no session, a URL that is not
//    http or https) and a transport failure report "Unkown Error!"; an HTTP
//    status other than 200 and 304 reports its "QK_Error" text; bytes the
//    decoder rejects, a frame that cannot complete within the decode window
//    and an answer that ends before its last part report "Parse Data
//    Error!". After the terminal report the rest of the answer is dropped.
//  - The decoder is offered up to DECODE_WINDOW bytes, enough for any
//    well-formed frame, and only when it can make progress: a frame that
//    arrives in many pieces is offered once it is whole.
//  - Start during a run returns TRUE and makes no second run; if that run
//    has already ended its request, it runs the request once more.
//  - Every report and ClearInProgress comes from the run's turns, one at a
//    time. Stop (and so the destructor) returns only when no turn of the
//    handler is under way or queued and no deadline or completion can post
//    one: the handler may be destroyed then.
#ifndef ZAZ_TRANSPORT_ASYNCHTTPHANDLER_H_
#define ZAZ_TRANSPORT_ASYNCHTTPHANDLER_H_

#include <atomic>

#include "ZAZadIve.h"
#include "afxmt.h"
#include "support/BSRingBuffer.h"
#include "support/Mutex.h"
#include "transport/IAsyncHttpHandler.h"
#include "transport/IRunTarget.h"
#include "transport/IRunTurn.h"
#include "transport/IRunWake.h"
#include "transport/RunPath.h"
#include "transport/RunState.h"

class CAsyncHttpSession;

class CAsyncHttpHandler : public IAsyncHttpHandler, public IRunTurn, public IRunWake {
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

  // TRUE. The buffers of a run are made when it begins and freed when it
  // ends; a run that cannot have them reports 500 "Unkown Error!".
  BOOL Init(IRunTarget* pTarget);
  void SetRequestHeader(const char* pszName, const char* pszValue);
  // A second call replaces (and frees) the earlier copy.
  void SetRequest(const CString& strUrl, const BYTE* pBody, DWORD nBodyLength);
  // Bounds connecting and each wait for progress of each later run
  // (default 120000 ms); 0 or less: no bound. A run that stays silent for
  // longer is cancelled and reported as 500 "Unkown Error!"; an answer that
  // keeps arriving is never cut.
  void SetTimeout(long nMilliseconds);
  // The bounds of each later run beside the silence (see
  // CAsyncHttpSession::SetRunBounds): a whole-run deadline and a progress
  // bound, 0 or less for none. Each ends a run with one 500 "Unkown Error!"
  // and a failure of its own class.
  void SetRunBounds(long nRunMs, long nBytesPerSecond, long nSeconds);
  // The task id under which g_runExchanges keeps each later run's exchange.
  void SetExchangeKey(long nKey);
  // TRUE: the run is in at the gate, or waits there, afterwards.
  BOOL Start();
  // Cancels the run, waits for a turn under way (turns never wait for the
  // network, so nSeconds bounds nothing any more), closes its handles and
  // frees the session. Nothing reaches the task afterwards.
  void Stop(int nSeconds);
  // TRUE when the run was still waiting for its turn on the network: it is
  // never sent, reports nothing, and the handler is idle again at once.
  BOOL WithdrawWaiting();
  BOOL IsRunning() const { return m_bRunning.load(); }
  // TRUE once the current run has ended its request (and before the next).
  BOOL IsFinished() const;
  RunState GetRunState() const { return m_state.load(); }

  // IAsyncHttpHandler: called by the session.
  void OnRequestBegin() override;
  void OnRequestEnd() override;
  void OnStatusCode(LONG nStatus) override;
  void OnData(const BYTE* pData, DWORD nCount) override;
  void BeginData() override;
  void EndData(BOOL bDecode) override;
  void OnRunFailure(const RunFailure& failure) override;

  // IRunTurn: the executor's.
  void OnTurn() override;
  // IRunWake: the session's (also on WinInet's threads).
  void WakeRun() override;

 private:
  // A run's first turn: its buffers, its session, the copies it sends.
  void BeginRunOnce();
  // A run's last turn: its end, and once more or idle.
  void EndRunOnce();
  CAsyncHttpSession* OpenSession();
  // The one transition function; FALSE, changing nothing, for a move the
  // state machine does not have.
  BOOL Enter(RunState next);
  // The one route for a failure of the run: unless the run has already
  // answered or was stopped, the target keeps the failure and then gets
  // the status 500 with strText ("Unkown Error!", "Parse Data Error!" or
  // the server's text).
  void Fail(const RunFailure& failure, const CString& strText);
  // The one end of every run: the last decode, the check that the answer
  // was whole, and the target's ClearInProgress; a stopped run (also one
  // stopped before it began, and Stop's own end) enters kCancelled here and
  // reports nothing.
  void CompleteRun();
  // Offers the waiting bytes to the decoder while it can make progress.
  void ParseReceived();
  // The last look at the bytes once the answer is over.
  void FinishDecode();
  BOOL IsAnswering() const;
  // The ring and the decode window, the turns' alone while it runs.
  BOOL MakeRunBuffers();
  void FreeRunBuffers();

  IRunTarget* m_pTarget;
  CAsyncHttpSession* m_pSession ZAZ_GUARDED_BY(m_cs);  // the turns use their copy
  CBSRingBuffer m_ringBuffer;                          // the turns', made for each run
  std::atomic<RunState> m_state;
  CRunPath m_runPath;  // m_state's changes in this run, for the log
  std::atomic<BOOL> m_bRunning;
  std::atomic<BOOL> m_bDataSeen;
  CMutex m_cs;
  CString m_strUrl ZAZ_GUARDED_BY(m_cs);
  long m_nExchangeKey ZAZ_GUARDED_BY(m_cs) = 0;
  BYTE* m_pBody ZAZ_GUARDED_BY(m_cs);
  DWORD m_nBodyLength ZAZ_GUARDED_BY(m_cs);
  CStringArray m_arrRequestHeaders ZAZ_GUARDED_BY(m_cs);
  long m_nTimeout ZAZ_GUARDED_BY(m_cs);
  long m_nRunDeadline ZAZ_GUARDED_BY(m_cs);
  long m_nMinSpeed ZAZ_GUARDED_BY(m_cs);
  long m_nSpeedSeconds ZAZ_GUARDED_BY(m_cs);
  BOOL m_bRestart ZAZ_GUARDED_BY(m_cs);  // run once more when this run ends
  std::atomic<BOOL> m_bStopping;

  // The turns' per-run state (one turn at a time, handed over under the
  // executor's lock; Stop's once no turn can come).
  BOOL m_bBegun;                     // the run's first turn has been
  CAsyncHttpSession* m_pRunSession;  // the run's session; null: none
  BYTE* m_pWindow;                   // DECODE_WINDOW bytes: what one decode attempt sees; per run
  UINT m_nNeed;      // data size at which a decode can progress; 0: at a marker byte
  BOOL m_bTextOpen;  // m_nNeed 0 for a text frame: only its end byte can progress
  // Between BeginData and EndData; a decode is due once EndData comes
  // (the window filling up does not wait for it).
  BOOL m_bInData;
  BOOL m_bDecodeDue;
  LONG m_nHttpStatus;  // the answer's HTTP status; 0 until known
};

#endif  // ZAZ_TRANSPORT_ASYNCHTTPHANDLER_H_
