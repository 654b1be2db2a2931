// The task object: settings, life cycle and schedule.
#include "task/CmdTask.h"

#include <cstring>
#include <utility>
#include <vector>

#include "outside/WZLog.h"
#include "support/ReqQueue.h"
#include "support/StatusTexts.h"
#include "task/ITaskService.h"
#include "task/SettingCheck.h"
#include "task/State.h"
#include "transport/AsyncHttpHandler.h"

namespace DORevEdo {

namespace {

const LONG kFirstExpirySeconds = 60;

std::atomic<CCmdTask::TickSource> g_pfnTicks{nullptr};

ULONGLONG SystemTicks() { return GetTickCount64(); }

}  // namespace

void CCmdTask::SetTickSource(TickSource pfnTicks) { g_pfnTicks = pfnTicks; }

ULONGLONG CCmdTask::Ticks() {
  const TickSource pfn = g_pfnTicks.load();
  return pfn != nullptr ? pfn() : SystemTicks();
}

CCmdTask::CCmdTask(ITaskService* pService)
    : m_bStopped(FALSE),
      m_nTaskId(0),
      m_pService(pService),
      m_nRunMode(CMD_RUN_ONCE),
      m_nInterval(0),
      m_nTimeout(120000),
      m_nRunDeadline(0),
      m_nMinSpeed(0),
      m_nSpeedSeconds(0),
      m_bStarted(FALSE),
      m_pBody(nullptr),
      m_nBodyLength(0),
      m_bCancelled(FALSE),
      m_bInProgress(FALSE),
      m_tmETag(0),
      m_tmExpire(0),
      m_nNextRunTick(0),
      m_nRetryTick(0),
      m_pHttpHandler(nullptr),
      m_pCacheInfo(new CacheInfo()),
      m_wholeInfo(),
      m_bWholeOnDisk(FALSE),
      m_nWholeFileLength(0),
      m_bRunAgain(FALSE),
      m_nQueued(0),
      m_nRunGeneration(0),
      m_nDecodeGeneration(0),
      m_bAnswerEnded(FALSE),
      m_nLastSeqNo(0),
      m_nLastTotalNo(0) {
  if (m_pService != nullptr) {
    m_strDataDir = m_pService->GetDataDir();
    m_strAppName = m_pService->GetAppName();
  }
  CMutexLock lock(m_cs);
  RetryInAMinute(Now());
}

void CCmdTask::RetryInAMinute(CTime now) {
  m_tmExpire = now + CTimeSpan(kFirstExpirySeconds);
  m_nRetryTick = Ticks() + static_cast<ULONGLONG>(kFirstExpirySeconds) * 1000;
}

CCmdTask::~CCmdTask() {
  // The handler's thread stores parts until it has stopped, so it goes
  // before the last write of the cache file.
  {
    CMutexLock exec(m_csExec);
    delete m_pHttpHandler;
    m_pHttpHandler = nullptr;
  }
  SaveCache();
  delete[] m_pBody;
  m_pBody = nullptr;
  ClearParts();
  delete m_pCacheInfo;
  m_pCacheInfo = nullptr;
  m_pService = nullptr;
}

CTime CCmdTask::Now() {
  return m_pService != nullptr ? m_pService->GetServerTime() : CTime::GetCurrentTime();
}

long CCmdTask::GetTaskId() { return m_nTaskId; }

CString CCmdTask::GetCommand() {
  CMutexLock lock(m_cs);
  return m_strCommand;
}

CString CCmdTask::GetCacheKey() {
  CMutexLock lock(m_cs);
  return m_strCacheKey;
}

void CCmdTask::SetRunMode(long nMode) {
  CMutexLock lock(m_cs);
  m_nRunMode = nMode;
}

void CCmdTask::SetModule(const CString& strModule) {
  CString strValue = strModule;
  strValue.Trim();
  CMutexLock lock(m_cs);
  m_strModule = strValue;
}

void CCmdTask::SetCommand(const CString& strCommand) {
  CString strValue = strCommand;
  strValue.Trim();
  CMutexLock lock(m_cs);
  m_strCommand = strValue;
}

void CCmdTask::SetCacheKey(const CString& strCacheKey) {
  CMutexLock lock(m_cs);
  m_strCacheKey = strCacheKey;
}

void CCmdTask::SetBody(const void* pData, UINT nLength) {
  if (pData == nullptr) nLength = 0;
  BYTE* pCopy = new BYTE[static_cast<size_t>(nLength) + 1];
  if (nLength > 0) std::memcpy(pCopy, pData, nLength);
  pCopy[nLength] = 0;
  CMutexLock lock(m_cs);
  delete[] m_pBody;
  m_pBody = pCopy;
  m_nBodyLength = nLength;
}

void CCmdTask::SetInterval(long nMilliseconds) {
  CMutexLock lock(m_cs);
  m_nInterval = nMilliseconds;
}

void CCmdTask::SetTimeout(long nMilliseconds) { m_nTimeout = nMilliseconds; }

void CCmdTask::SetMinSpeed(long nBytesPerSecond, long nSeconds) {
  m_nMinSpeed = nBytesPerSecond;
  m_nSpeedSeconds = nSeconds;
}

RunFailure CCmdTask::GetLastFailure() {
  CMutexLock lock(m_csFailure);
  return m_lastFailure;
}

void CCmdTask::NoteFailure(const RunFailure& failure) {
  {
    CMutexLock lock(m_csFailure);
    m_lastFailure = failure;
  }
  if (!failure.IsFailure()) return;
  g_Log(CWZLog::LVL_ERROR)
      .Write("task %d failed: %s", static_cast<int>(m_nTaskId), failure.LogText().c_str());
}

void CCmdTask::SetUserId(const CString& strUserId) {
  CMutexLock lock(m_cs);
  m_strUserId = strUserId;
}

BOOL CCmdTask::IsCancelled() { return m_bCancelled != FALSE; }

BOOL CCmdTask::IsPeriodic() {
  CMutexLock lock(m_cs);
  return m_nRunMode == CMD_RUN_PERIODIC;
}

ULONGLONG CCmdTask::IntervalTicks() const {
  // Whole seconds, as the interval has always been counted.
  const ULONGLONG nSeconds = m_nInterval > 0 ? static_cast<ULONGLONG>(m_nInterval / 1000) : 0;
  return nSeconds * 1000;
}

void CCmdTask::ScheduleCheckAt(ULONGLONG nTick) {
  if (m_pService != nullptr) m_pService->ScheduleCheck(this, nTick);
}

void CCmdTask::ScheduleNextRun() {
  const ULONGLONG nNow = Ticks();
  ULONGLONG nNext = 0;
  {
    CMutexLock lock(m_cs);
    if (m_nRunMode != CMD_RUN_PERIODIC) return;
    nNext = m_nNextRunTick = nNow + IntervalTicks();
  }
  ScheduleCheckAt(nNext);
}

void CCmdTask::AdvanceSchedule() {
  const ULONGLONG nNow = Ticks();
  ULONGLONG nNext = 0;
  {
    CMutexLock lock(m_cs);
    if (m_nRunMode != CMD_RUN_PERIODIC) return;
    const ULONGLONG nInterval = IntervalTicks();
    if (nInterval == 0 || m_nNextRunTick == 0) {
      m_nNextRunTick = nNow + nInterval;
    } else if (m_nNextRunTick <= nNow) {
      // The first deadline after now on the task's own grid: the time a
      // run takes never shifts the runs after it, and runs missed while
      // one was still under way are not made up.
      m_nNextRunTick += ((nNow - m_nNextRunTick) / nInterval + 1) * nInterval;
    }
    nNext = m_nNextRunTick;
  }
  ScheduleCheckAt(nNext);
}

BOOL CCmdTask::HasUnsafeSetting() {
  CString strCookie, strLang;
  if (m_pService != nullptr) {
    strCookie = m_pService->GetCookie();
    strLang = m_pService->GetLang();
  }
  CMutexLock lock(m_cs);
  return HasLineBreakOrNul(m_strModule) || HasLineBreakOrNul(m_strCommand) ||
         HasLineBreakOrNul(m_strCacheKey) || HasLineBreakOrNul(m_strUserId) ||
         HasLineBreakOrNul(m_strAppName) || HasLineBreakOrNul(strCookie) ||
         HasLineBreakOrNul(strLang);
}

const char* CCmdTask::StartRefusal() {
  {
    CMutexLock lock(m_cs);
    if (m_strModule.IsEmpty()) return "no module";
    if (m_strCommand.IsEmpty()) return "no command";
    if (m_nBodyLength == 0) return "no request body";
    if (m_nInterval < 0) return "a negative interval";
    if (m_nRunMode == CMD_RUN_PERIODIC && m_nInterval == 0)
      return "a periodic task without interval";
  }
  if (HasUnsafeSetting()) return "a setting with a line break or NUL";
  return nullptr;
}

BOOL CCmdTask::Start() {
  m_bStopped = FALSE;
  m_bCancelled = FALSE;
  {
    CMutexLock again(m_csRunAgain);
    m_bRunAgain = FALSE;  // the run queued here stands for any pending one
  }
  if (const char* pszWhy = StartRefusal()) {
    // Nothing of a refused task runs, on the timer neither.
    m_bStarted = FALSE;
    g_Log(CWZLog::LVL_ERROR).Write("[%d]Start refused: %s", static_cast<int>(m_nTaskId), pszWhy);
    return FALSE;
  }
  m_bStarted = TRUE;
  CReqQueue* pQueue = m_pService != nullptr ? m_pService->GetQueue() : nullptr;
  if (pQueue == nullptr) return TRUE;
  // Without cache keys there is no file for the run to load, so it is
  // done here instead of on the worker, unless a request of this task
  // waits there: that one comes first.
  if (IsFreeOfTheWorker()) {
    Run();
    return TRUE;
  }
  QueueRequest(pQueue, TASK_REQ_RUN);
  return TRUE;
}

BOOL CCmdTask::IsFreeOfTheWorker() { return m_nQueued.load() == 0 && !HasCacheKeys(); }

void CCmdTask::QueueRequest(CReqQueue* pQueue, long nRequest) {
  if (pQueue == nullptr) return;
  ++m_nQueued;
  pQueue->Push(new CState(this, nRequest));
}

void CCmdTask::Stop() {
  if (!IsPeriodic()) return;
  m_bStopped = TRUE;
  // A run still waiting for its turn on the network is not sent.
  CMutexLock exec(m_csExec);
  if (m_pHttpHandler != nullptr && m_pHttpHandler->WithdrawWaiting()) m_bInProgress = FALSE;
}

void CCmdTask::Cancel() {
  CReqQueue* pQueue = m_pService != nullptr ? m_pService->GetQueue() : nullptr;
  {
    // A run that ends from here on queues nothing more.
    CMutexLock lock(m_csRunAgain);
    m_bCancelled = TRUE;
    m_bRunAgain = FALSE;
  }
  QueueRequest(pQueue, TASK_REQ_CLOSE_TRANSPORT);
}

void CCmdTask::Release() {
  CReqQueue* pQueue = m_pService != nullptr ? m_pService->GetQueue() : nullptr;
  {
    // Taken so that no run queued by a request's end comes after the
    // removal.
    CMutexLock lock(m_csRunAgain);
    m_bCancelled = TRUE;
    m_bRunAgain = FALSE;
  }
  // Without cache keys the task writes no file at its end, and while no
  // request of it waits in the queue nothing there refers to it: it goes
  // here, which spares the worker's wake-up. Otherwise the worker removes
  // it after the requests before.
  if (pQueue != nullptr && IsFreeOfTheWorker()) {
    m_pService->RemoveTask(this);  // destroys this task
    return;
  }
  QueueRequest(pQueue, TASK_REQ_REMOVE);
}

void CCmdTask::ClearInProgress() {
  // Read before the lock: the service takes its own locks to hand it out.
  CReqQueue* pQueue = m_pService != nullptr ? m_pService->GetQueue() : nullptr;
  CMutexLock lock(m_csRunAgain);
  m_bInProgress = FALSE;
  if (!m_bRunAgain.exchange(FALSE) || IsCancelled() || m_bStopped) return;
  // This is the handler's thread: the run goes to the worker.
  QueueRequest(pQueue, TASK_REQ_RUN);
}

void CCmdTask::HandleRequest(long nRequest) {
  // A request counts as queued until it is done, so that a Start meanwhile
  // comes after it.
  switch (nRequest) {
    case TASK_REQ_RUN:
      Run();
      --m_nQueued;
      break;
    case TASK_REQ_CLOSE_TRANSPORT:
      CloseTransport();
      --m_nQueued;
      break;
    case TASK_REQ_REMOVE:
      // Destroys this task: nothing of it may be touched afterwards.
      if (m_pService != nullptr) m_pService->RemoveTask(this);
      break;
    default:
      break;
  }
}

void CCmdTask::CloseTransport() {
  CMutexLock exec(m_csExec);
  if (m_pHttpHandler == nullptr) return;
  delete m_pHttpHandler;
  m_pHttpHandler = nullptr;
  m_sent = SentRequest();
  // A request cut off here never reaches its end; the next Start must run.
  m_bInProgress = FALSE;
  CMutexLock again(m_csRunAgain);
  m_bRunAgain = FALSE;
}

void CCmdTask::CheckOnTick() {
  {
    CMutexLock lock(m_cs);
    if (m_nRunMode == CMD_RUN_PERIODIC ? m_nNextRunTick != 0 : m_nRunMode != CMD_RUN_REFRESH)
      return;
  }
  CheckTimer();
}

void CCmdTask::CheckTimer() {
  if (IsCancelled() || m_bStopped || !m_bStarted) return;
  CMutexLock exec(m_csExec);
  const ULONGLONG nTicks = Ticks();
  // A run that is still going on is left alone; a periodic task looks
  // again a second later, as the run may end past its deadline. A run that
  // ended without telling the task (no OnRequestEnd) no longer counts as
  // going on.
  if (m_pHttpHandler != nullptr && m_pHttpHandler->IsRunning()) {
    if (IsPeriodic()) ScheduleCheckAt(nTicks + 1000);
    return;
  }
  m_bInProgress = FALSE;

  const CTime now = Now();
  BOOL bDue = FALSE;
  ULONGLONG nNext = 0;
  {
    CMutexLock lock(m_cs);
    if (m_nRunMode == CMD_RUN_PERIODIC) {
      bDue = nTicks >= m_nNextRunTick;
      nNext = m_nNextRunTick;
    } else if (m_nRunMode == CMD_RUN_REFRESH) {
      // The task's own minute runs on the steady clock, the server's
      // expiry on the service's.
      bDue = m_nRetryTick != 0 ? nTicks >= m_nRetryTick : now > m_tmExpire;
    }
  }
  if (bDue) {
    ExecuteRun(TRUE);
  } else if (nNext != 0) {
    ScheduleCheckAt(nNext);
  }
}

void CCmdTask::Run() {
  CMutexLock exec(m_csExec);
  if (IsCancelled() || m_bStopped) return;
  if (!LoadCache()) {
    Execute();
    return;
  }

  // The answer comes from the disk: its parts 1 to its count, in order.
  NoteFailure(RunFailure());
  std::vector<int> seqNos;
  long nTotalNo;
  {
    CMutexLock lock(m_cs);
    nTotalNo = m_pCacheInfo->nTotalNo;
    for (int nSeqNo = 1; nSeqNo <= nTotalNo; ++nSeqNo) {
      CacheData* pPart = nullptr;
      if (m_mapParts.Lookup(nSeqNo, pPart) && pPart != nullptr) seqNos.push_back(nSeqNo);
    }
  }
  for (int nSeqNo : seqNos) NotifyResult(nSeqNo, nTotalNo, nSeqNo == nTotalNo);
  ScheduleNextRun();
}

BOOL CCmdTask::Execute() { return ExecuteRun(FALSE); }

BOOL CCmdTask::ExecuteRun(BOOL bOnSchedule) {
  CMutexLock exec(m_csExec);
  const CTime now = Now();
  UINT nBodyLength;
  CString strCacheKey;
  {
    CMutexLock lock(m_cs);
    if (m_nRunMode == CMD_RUN_REFRESH) RetryInAMinute(now);
    nBodyLength = m_nBodyLength;
    strCacheKey = m_strCacheKey;
  }
  if (bOnSchedule) {
    AdvanceSchedule();
  } else {
    ScheduleNextRun();
  }
  if (m_pService == nullptr || nBodyLength == 0) return FALSE;

  {
    CMutexLock lock(m_csRunAgain);
    if (m_bInProgress) {
      if (m_pHttpHandler != nullptr && m_pHttpHandler->IsRunning()) {
        // The end of the request under way queues this run (ClearInProgress).
        m_bRunAgain = TRUE;
        return TRUE;
      }
      // The earlier run has ended without telling the task.
      m_bInProgress = FALSE;
    }
  }

  // Read once: the URL and the check below see the same server.
  const CString strServer = m_pService->GetServer();
  if (strServer.IsEmpty()) {
    // Not connected (never, or no more): nothing can go out.
    NoteFailure(RunFailure::Of(FailureKind::kLocal, 0, "not connected to a server"));
    NotifyStatus(500, StatusTexts::kUnknownError);
    return FALSE;
  }
  if (!PrepareHandler(strServer)) return FALSE;
  m_pHttpHandler->SetTimeout(m_nTimeout);
  m_pHttpHandler->SetRunBounds(m_nRunDeadline, m_nMinSpeed, m_nSpeedSeconds);
  m_pHttpHandler->SetExchangeKey(m_nTaskId);

  BeginRun();
  m_bInProgress = TRUE;
  const BOOL bOk = m_pHttpHandler->Start();
  // No thread, no OnRequestEnd: the flag would stay set for good.
  if (!bOk) m_bInProgress = FALSE;

  g_Log(CWZLog::LVL_REQUEST)
      .Write("[%d]HttpRequest URL[%s] Key[%s]%s", static_cast<int>(m_nTaskId),
             static_cast<LPCSTR>(m_sent.strUrl), static_cast<LPCSTR>(strCacheKey),
             bOk ? "" : "NOK");
  return TRUE;
}

void CCmdTask::BeginRun() {
  // The decoder forgets what it kept from the last run, and the task the
  // last run's failure.
  NoteFailure(RunFailure());
  ++m_nRunGeneration;
  m_bAnswerEnded = FALSE;
  m_nLastSeqNo = 0;
  m_nLastTotalNo = 0;
  CMutexLock lock(m_cs);
  m_answer.Begin();
}

BOOL CCmdTask::PrepareHandler(const CString& strServer) {
  // The X-ETag line is the one part that does not make a new request: the
  // time of the request as first composed goes out again, as it always
  // has, since servers and hosts may rely on that re-send. Any other
  // change composes the request afresh, with the ETag time of now.
  if (m_pHttpHandler != nullptr && ComposeRequest(strServer, m_sent.tmETag).SameAs(m_sent)) {
    return TRUE;
  }
  // A setting that would forge a line never reaches a handler.
  if (HasUnsafeSetting()) return FALSE;
  SentRequest request = ComposeRequest(strServer, CurrentETag());
  if (m_pHttpHandler == nullptr) {
    CAsyncHttpHandler* pHandler = new CAsyncHttpHandler;
    pHandler->Init(this);
    m_pHttpHandler = pHandler;
  }
  // Each call replaces the value the handler held; its session stays.
  m_pHttpHandler->SetRequestHeader("QK-COOKIE", request.strCookie);
  m_pHttpHandler->SetRequestHeader("APPID", request.strAppName);
  m_pHttpHandler->SetRequest(request.strUrl, request.body.data(),
                             static_cast<DWORD>(request.body.size()));
  m_sent = std::move(request);
  return TRUE;
}

}  // namespace DORevEdo
