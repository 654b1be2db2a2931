// One command: the ICmdTask slots, its settings and its schedule, and the
// answer in memory. Each job of a run is a unit of its own that the task
// hands work to: the request (task/RequestComposer.h), the answer being
// assembled (task/AnswerAssembly.h) and the cache file (task/CacheFile.h).
// The decoder (task/CmdTaskDecode.cpp) reports parts and a 304 and returns
// a failure to the handler, which alone reports it and ends the run.
//
// Threads: the host calls the ICmdTask slots; the service's worker thread
// runs HandleRequest, and the run of an accepted Start unless that runs on
// the host's thread (a task without cache keys, no request queued); the timer thread runs
// CheckTimer; the handler's thread calls the IRunTarget operations (DecodeFrames,
// GetAnswerProgress, NoteFailure, NotifyStatus, ClearInProgress).
//
// Locks: m_csExec serialises the executions (Run, Execute, CheckTimer,
// CloseTransport and the handler's life); m_cs guards the settings, the
// parts, the cache record and the times. m_csExec is taken before m_cs.
// m_csRunAgain is held only around a flag or two and a push into the
// queue's own lock. No lock but m_csExec is held while a report goes out
// or the handler is stopped, so a sink may call back into the task, and
// the handler's thread never waits for an execution.
#ifndef ZAZ_TASK_CMDTASK_H_
#define ZAZ_TASK_CMDTASK_H_

#include <atomic>
#include <vector>

#include "ZAZadIve.h"
#include "outside/GzipInflater.h"
#include "support/FrameScanner.h"
#include "support/Mutex.h"
#include "task/AnswerAssembly.h"
#include "task/CacheData.h"
#include "task/FrameHeader.h"
#include "task/ITaskService.h"
#include "task/RequestComposer.h"
#include "task/SentRequest.h"
#include "transport/IRunTarget.h"

class CAsyncHttpHandler;
class CReqQueue;

namespace DORevEdo {

class ITaskService;

// ICmdTask comes first: the task's id is its address as an ICmdTask.
class CCmdTask : public ICmdTask, public IRunTarget {
 public:
  explicit CCmdTask(ITaskService* pService);
  // Stops the handler, then writes the cache file if memory holds a whole
  // answer that is not on disk yet.
  virtual ~CCmdTask();
  CCmdTask(const CCmdTask&) = delete;
  CCmdTask& operator=(const CCmdTask&) = delete;

  // ICmdTask, in slot order.
  long GetTaskId() override;
  CString GetCommand() override;
  CString GetCacheKey() override;
  void SetRunMode(long nMode) override;
  void SetModule(const CString& strModule) override;    // trimmed
  void SetCommand(const CString& strCommand) override;  // trimmed
  void SetCacheKey(const CString& strCacheKey) override;
  void SetBody(const void* pData, UINT nLength) override;
  // FALSE without module, command or request body, for a periodic task
  // without interval, for a negative interval, and when a setting would
  // break a request line (CR, LF or NUL in the module, command, cache key,
  // user id, application name, cookie or language); the refusal is logged
  // with its reason, and nothing is queued or sent: the timer leaves the
  // task alone until a Start is accepted. Clears the stopped and cancelled
  // flags in any case. An accepted Start runs the task (Run) on this thread
  // when the task has no cache keys and no request of it waits for the
  // worker; otherwise the worker runs it, after those requests.
  BOOL Start() override;
  void Stop() override;
  void Cancel() override;
  void Release() override;
  // A copy of part nSeqNo (new[], nLength bytes plus a zero), while the
  // answer is fresh or with bIgnoreExpiry.
  BOOL GetData(long nSeqNo, BYTE** ppData, UINT* pnLength, BOOL bIgnoreExpiry) override;
  void SetInterval(long nMilliseconds) override;
  // Bounds each request run (the handler's time-out).
  void SetTimeout(long nMilliseconds) override;
  void SetUserId(const CString& strUserId) override;
  BOOL IsCancelled() override;

  // The bounds of later runs beside the time-out (CAsyncHttpHandler::
  // SetRunBounds): 0 or less, none.
  void SetRunDeadline(long nMilliseconds) { m_nRunDeadline = nMilliseconds; }
  void SetMinSpeed(long nBytesPerSecond, long nSeconds);
  // Why the last run failed; kind kNone when it did not (or none ended).
  RunFailure GetLastFailure();
  // IRunTarget: keeps the failure and logs it with the task's id.
  void NoteFailure(const RunFailure& failure) override;

  // The most that one answer may bring, inflated bytes and parts, for every
  // task; an answer past either ends with "Parse Data Error!". Defaults:
  // kDefaultMaxAnswerBytes and kDefaultMaxAnswerParts.
  static constexpr size_t kDefaultMaxAnswerBytes = CAnswerAssembly::kDefaultMaxBytes;
  static constexpr long kDefaultMaxAnswerParts = CAnswerAssembly::kDefaultMaxParts;
  static void SetAnswerLimits(size_t nMaxBytes, long nMaxParts);
  // The steady milliseconds that periodic runs are counted on (by default
  // GetTickCount64): moving the server time changes no schedule. Null
  // restores the default.
  using TickSource = ULONGLONG (*)();
  static void SetTickSource(TickSource pfnTicks);

  // The service.
  void SetTaskId(long nTaskId) { m_nTaskId = nTaskId; }
  void HandleRequest(long nRequest);  // worker thread
  // Timer thread: runs a periodic or refresh task whose time has come. A
  // periodic task that is not stopped asks the service for its next check
  // (ITaskService::ScheduleCheck).
  void CheckTimer();
  // Timer thread, every second: CheckTimer for a refresh task and for a
  // periodic one that has never run (due at once); a periodic task on its
  // deadlines is checked at them instead.
  void CheckOnTick();
  // The steady milliseconds of the schedules (SetTickSource).
  static ULONGLONG Ticks();

  // Scheduling.
  // Reports an unexpired cache file, or executes.
  void Run();
  // Hands the request of the settings of now (the service's server and
  // cookie, the task's names, user id and body) to the handler, which is
  // given a new request whenever that differs from the last one; FALSE when
  // there is nothing to send. Without a server nothing is sent and the run
  // reports 500 "Unkown Error!". While the last request is still under way
  // nothing is sent: the run is queued again when that request ends.
  BOOL Execute();
  // Destroys the handler; the next execution composes the request afresh.
  void CloseTransport();

  // Request composition.
  CString BuildHeaderBlock();
  // The task's GUID string, made once.
  CString GetToken();

  // Response decoding, on the handler's thread, one block at a time.
  // Decodes the complete frames at the front of the block and sets
  // *pnConsumed to the bytes that need not be offered again (noise and
  // skipped frames included). The parts and a 304 are reported here; a
  // failure is only returned, for the handler to report: a frame that fails
  // its check (consumed up to its start), an error frame, a frame without
  // a header line, a part that cannot be stored, and a text frame longer
  // than the largest frame (FrameFormat::kMaxFrameLength), whether offered
  // whole or still open (dropped); the caller offers at least that many
  // bytes whenever it holds them. kAnswered once the answer has ended,
  // kMore before.
  DecodeOutcome DecodeFrames(const BYTE* pBuf, int nLength, int* pnConsumed) override;
  // A new request run: the answer that comes from here on is a new one.
  // Execute calls it.
  void BeginRun();
  // TRUE once a frame decoded since the current run began ends the answer:
  // the part that completes it (parts 1 to the count, all of this run; the
  // one reported as complete), a 304, a frame reported as 500 (any other
  // code, no header line at all, or a part that cannot be stored). A
  // code-200 frame without data, a part that leaves the answer incomplete,
  // a skipped frame leave it FALSE.
  BOOL IsAnswerEnded() { return m_bAnswerEnded != FALSE; }
  // The number of the last part stored since the current run began and the
  // part count reported with it; 0, 0 before the first.
  void GetAnswerProgress(long* pnLastSeqNo, long* pnTotalNo) override;
  // TRUE when pFrame[0] is the sum of pFrame[1 .. nLength-1] modulo 256.
  static BOOL CheckSum(int nLength, const BYTE* pFrame);
  void NotifyResult(long nSeqNo, long nTotalNo, BOOL bComplete);
  void NotifyStatus(long nCode, const CString& strText) override;

  // The end of a request run, on the handler's thread. A Start that came
  // during the run is queued for the worker thread here.
  void ClearInProgress() override;

  // Response cache.
  // TRUE when an unexpired file was read whole, its parts exactly 1 to its
  // count; only then does it replace the parts, the cache record and the
  // times in memory.
  BOOL LoadCache();
  // Writes the whole answer in memory through a temporary file in the same
  // folder, after removing the temporary files that earlier writers left
  // there. Writes nothing while memory holds no one whole answer, or when
  // that answer is on disk already.
  BOOL SaveCache();
  CString GetCachePath();

 private:
  // Reaches the members below that only tests look at.
  friend class CCmdTaskTestPeer;

  CString GetRequestUrl();
  // A new[] buffer: the parameter block, a zero, the body, and one more zero
  // that *pnLength does not count.
  void BuildRequestBody(BYTE** ppBody, UINT* pnLength);
  DecodeOutcome ProcessFrame(const BYTE* pPayload, int nPayloadLength, BOOL bCompressed);
  BOOL IsInProgress() const { return m_bInProgress; }
  // Once an answer is complete, parts numbered above its count belong to
  // an older answer: they go.
  void DropPartsAbove(long nTotalNo);
  void ClearParts();
  CTime Now();
  // The folder of the cache file, where its writers' temporary files lie.
  CString GetCacheDir();
  // TRUE when module, command and cache key are set: only then is there a
  // cache file.
  BOOL HasCacheKeys();
  // What goes into a request now, with strServer and the ETag time as
  // given.
  RequestInputs InputsOfNow(const CString& strServer, CTime tmETag);
  // The request of the settings of now; the ETag time as given.
  SentRequest ComposeRequest(const CString& strServer, CTime tmETag);
  // Gives the handler (made when there is none) the request of now, unless
  // it holds that already; FALSE for a setting that would forge a line.
  BOOL PrepareHandler(const CString& strServer) ZAZ_REQUIRES(m_csExec);
  // The ETag time of the answer in memory.
  CTime CurrentETag();
  // TRUE when a setting that goes into the request holds CR, LF or NUL.
  BOOL HasUnsafeSetting();
  BOOL IsPeriodic();
  // The next periodic run, an interval from now on the steady clock.
  void ScheduleNextRun();
  // The next periodic run after one that the timer found due: the next
  // deadline after now, an interval after the last one.
  void AdvanceSchedule();
  // The interval as periodic runs count it; m_cs held.
  ULONGLONG IntervalTicks() const ZAZ_REQUIRES(m_cs);
  // Execute; bOnSchedule for a periodic run that the timer found due.
  BOOL ExecuteRun(BOOL bOnSchedule);
  // Asks the service to check this periodic task at nTick.
  void ScheduleCheckAt(ULONGLONG nTick);
  // A refresh is tried again a minute from now on the steady clock, and
  // m_tmExpire says the same on the service's; m_cs held.
  void RetryInAMinute(CTime now) ZAZ_REQUIRES(m_cs);
  // The failure of a frame longer than any frame can be; the answer ends.
  DecodeOutcome Oversized();
  // kAnswered once the run's answer has ended, kMore before.
  DecodeOutcome SoFar() const;
  // Whether part nSeqNo may be stored, asked under the lock that takes the
  // frame's header in, so that a part costs no lock of its own before it
  // is made. Filled in place: a copy of it stalls on its way through the
  // stack.
  void AdmitPart(long nSeqNo, BOOL bCountSent, PartAdmission* pAdmission) ZAZ_REQUIRES(m_cs);
  // Decodes one complete frame that passed its check.
  DecodeOutcome DecodeFrame(const BYTE* pBuf, const FrameScan& frame);
  // Stores a code-200 part of the current run as admitted; see
  // ProcessFrame.
  DecodeOutcome StorePart(long nSeqNo, const PartAdmission& admission, const BYTE* pData, int nData,
                          BOOL bCompressed);
  // Logs a part that cannot be stored and ends the run's answer there: the
  // failure for the handler to report.
  DecodeOutcome RejectPart(FailureKind kind, const char* pszWhy, long nSeqNo, long nTotalNo);
  // Why Start refuses the settings of now; null when it does not.
  const char* StartRefusal();
  // Hands the worker one request of this task, counted in m_nQueued.
  void QueueRequest(CReqQueue* pQueue, long nRequest);
  // TRUE when Start and Release may do their work on the caller's thread:
  // no cache file to load or write, and no request of this task queued
  // ahead of them.
  BOOL IsFreeOfTheWorker();
  // ProcessFrame, with a failed allocation turned into the run's one
  // failure.
  DecodeOutcome ProcessFrameSafely(const BYTE* pPayload, int nPayloadLength, BOOL bCompressed);
  // The bytes of part nSeqNo as the current run stored it; 0 when this run
  // has not stored it. m_cs held.
  size_t OwnPartLength(int nSeqNo) const ZAZ_REQUIRES(m_cs);
  // Puts pPart (owned from here on) in memory as part nSeqNo of the run's
  // answer; TRUE when that makes the answer whole, which then replaces the
  // whole of the last one.
  BOOL KeepPart(int nSeqNo, CacheData* pPart);
  BOOL KeepPartLocked(int nSeqNo, CacheData* pPart) ZAZ_REQUIRES(m_cs);
  // The rest of a part kept in memory: the handler's progress, the cache
  // file when it completes the answer, and its report, which waits for
  // the end of the block.
  DecodeOutcome PartKept(long nSeqNo, long nTotalNo, BOOL bComplete);
  // The frames of one block; DecodeFrames adds the reports.
  DecodeOutcome DecodeBlock(const BYTE* pBuf, int nLength, int* pnConsumed);
  // Hands the block's part reports to the service at once, in order.
  void FlushReports();
  // A part of nData bytes at pData, inflated when bCompressed (straight
  // into the part where its size is known), of at most nRoom bytes; null
  // with *pWhy set when it cannot be had.
  CacheData* MakePart(const BYTE* pData, int nData, BOOL bCompressed, size_t nRoom,
                      PartRefusal* pWhy);

  std::atomic<LONG> m_bStopped;
  long m_nTaskId;
  ITaskService* m_pService;
  long m_nRunMode ZAZ_GUARDED_BY(m_cs);
  CString m_strDataDir;
  CString m_strAppName ZAZ_GUARDED_BY(m_cs);
  CString m_strModule ZAZ_GUARDED_BY(m_cs);
  CString m_strCommand ZAZ_GUARDED_BY(m_cs);
  CString m_strUserId ZAZ_GUARDED_BY(m_cs);
  CString m_strCacheKey ZAZ_GUARDED_BY(m_cs);
  long m_nInterval ZAZ_GUARDED_BY(m_cs);
  std::atomic<long> m_nTimeout;
  std::atomic<long> m_nRunDeadline;
  std::atomic<long> m_nMinSpeed;
  std::atomic<long> m_nSpeedSeconds;
  // Set by an accepted Start, cleared by a refused one: only then does the
  // timer run the task.
  std::atomic<LONG> m_bStarted;
  BYTE* m_pBody ZAZ_GUARDED_BY(m_cs);
  UINT m_nBodyLength ZAZ_GUARDED_BY(m_cs);
  std::atomic<LONG> m_bCancelled;
  std::atomic<LONG> m_bInProgress;
  CTime m_tmETag ZAZ_GUARDED_BY(m_cs);
  CTime m_tmExpire ZAZ_GUARDED_BY(m_cs);
  ULONGLONG m_nNextRunTick ZAZ_GUARDED_BY(m_cs);  // on Ticks(); 0: at once
  // The end of a refresh task's own minute of waiting, on Ticks(); 0 once
  // an expiry from the server (or the cache file) decides instead.
  ULONGLONG m_nRetryTick ZAZ_GUARDED_BY(m_cs);
  CString m_strToken;
  CAsyncHttpHandler* m_pHttpHandler ZAZ_GUARDED_BY(m_csExec);
  SentRequest m_sent ZAZ_GUARDED_BY(m_csExec);  // what m_pHttpHandler holds
  CacheInfo* m_pCacheInfo ZAZ_GUARDED_BY(m_cs);
  CMap<int, int, CacheData*, CacheData*> m_mapParts ZAZ_GUARDED_BY(m_cs);
  // What the cache file holds or is to hold, under m_cs: the answer in
  // memory while it is one whole answer (completed by one run, or loaded);
  // nTotalNo 0 once a part of another answer is mixed in, and then nothing
  // is written until an answer is whole again.
  CacheInfo m_wholeInfo ZAZ_GUARDED_BY(m_cs);
  // TRUE once the cache file was written or read with m_wholeInfo's answer
  // as memory holds it, m_nWholeFileLength bytes: the task's end then
  // writes nothing again while that file is in place.
  BOOL m_bWholeOnDisk ZAZ_GUARDED_BY(m_cs);
  ULONGLONG m_nWholeFileLength ZAZ_GUARDED_BY(m_cs);
  // What the current run has brought of its answer; BeginRun resets it.
  CAnswerAssembly m_answer ZAZ_GUARDED_BY(m_cs);

  CMutex m_cs;
  CMutex m_csExec;
  // The last run's failure; a leaf, so a sink may ask while it is reported.
  CMutex m_csFailure;
  RunFailure m_lastFailure ZAZ_GUARDED_BY(m_csFailure);
  // A Start found the last request still under way; the end of that
  // request queues the run. m_csRunAgain orders that against Execute's
  // check and against Cancel and Release; it is a leaf. m_bCancelled and
  // m_bInProgress, read without it, stay atomic; their writers that must
  // not cross that check take it too.
  CMutex m_csRunAgain;
  std::atomic<LONG> m_bRunAgain ZAZ_GUARDED_BY(m_csRunAgain);
  // The requests of this task queued for the worker and not done yet. An
  // accepted Start without cache keys runs on its caller's thread only
  // while it is 0, so that it never overtakes one of them.
  std::atomic<long> m_nQueued;

  // Decoder state across the blocks of one run; only the decoding thread
  // touches it. Execute bumps m_nRunGeneration, which resets it.
  std::atomic<unsigned> m_nRunGeneration;
  unsigned m_nDecodeGeneration;
  CFrameScanner m_scanner;
  FrameTimeMemos m_timeMemos;
  CGzipInflater m_inflater;
  // The reports of the parts of the block being decoded, and what the
  // service knows the task by in them.
  std::vector<PartReport> m_vecReports;
  uint64_t m_nReportSerial = 0;
  // The answer of the current run, for the handler; Execute resets them.
  std::atomic<LONG> m_bAnswerEnded;
  std::atomic<long> m_nLastSeqNo;
  std::atomic<long> m_nLastTotalNo;
};

}  // namespace DORevEdo

#endif  // ZAZ_TASK_CMDTASK_H_
