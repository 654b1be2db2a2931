// The task object: settings, life cycle and schedule.
#include "task/CmdTask.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "outside/WZLog.h"
#include "support/ReqQueue.h"
#include "svc/QKCmdService.h"
#include "svc/SettingCheck.h"
#include "task/State.h"
#include "transport/AsyncHttpHandler.h"

namespace DORevEdo {

namespace {

const LONG kFirstExpirySeconds = 60;

}  // namespace

CCmdTask::CCmdTask(CQKCmdService* pService)
    : m_bStopped(FALSE),
      m_nTaskId(0),
      m_pService(pService),
      m_nRunMode(CMD_RUN_ONCE),
      m_nInterval(0),
      m_nTimeout(120000),
      m_pBody(nullptr),
      m_nBodyLength(0),
      m_bCancelled(FALSE),
      m_bInProgress(FALSE),
      m_tmETag(0),
      m_tmExpire(0),
      m_tmNextRun(0),
      m_pHttpHandler(nullptr),
      m_pCacheInfo(new CacheInfo()),
      m_bRunAgain(FALSE),
      m_nRunGeneration(0),
      m_nDecodeGeneration(0),
      m_bSkipOversized(FALSE),
      m_bParseErrorReported(FALSE),
      m_nTextScanned(0),
      m_abTextHead{0, 0, 0} {
  if (m_pService != nullptr) {
    m_strDataDir = m_pService->GetDataDir();
    m_strAppName = m_pService->GetAppName();
  }
  m_tmExpire = Now() + CTimeSpan(kFirstExpirySeconds);
}

CCmdTask::~CCmdTask() {
  // The handler's thread stores parts until it has stopped, so it goes
  // before the last write of the cache file.
  {
    CSingleLock exec(&m_csExec, TRUE);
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
  CSingleLock lock(&m_cs, TRUE);
  return m_strCommand;
}

CString CCmdTask::GetCacheKey() {
  CSingleLock lock(&m_cs, TRUE);
  return m_strCacheKey;
}

void CCmdTask::SetRunMode(long nMode) {
  CSingleLock lock(&m_cs, TRUE);
  m_nRunMode = nMode;
}

void CCmdTask::SetModule(const CString& strModule) {
  CString strValue = strModule;
  strValue.Trim();
  CSingleLock lock(&m_cs, TRUE);
  m_strModule = strValue;
}

void CCmdTask::SetCommand(const CString& strCommand) {
  CString strValue = strCommand;
  strValue.Trim();
  CSingleLock lock(&m_cs, TRUE);
  m_strCommand = strValue;
}

void CCmdTask::SetCacheKey(const CString& strCacheKey) {
  CSingleLock lock(&m_cs, TRUE);
  m_strCacheKey = strCacheKey;
}

void CCmdTask::SetBody(const void* pData, UINT nLength) {
  if (pData == nullptr) nLength = 0;
  BYTE* pCopy = new BYTE[static_cast<size_t>(nLength) + 1];
  if (nLength > 0) std::memcpy(pCopy, pData, nLength);
  pCopy[nLength] = 0;
  CSingleLock lock(&m_cs, TRUE);
  delete[] m_pBody;
  m_pBody = pCopy;
  m_nBodyLength = nLength;
}

void CCmdTask::SetInterval(long nMilliseconds) {
  CSingleLock lock(&m_cs, TRUE);
  m_nInterval = nMilliseconds;
}

void CCmdTask::SetTimeout(long nMilliseconds) { m_nTimeout = nMilliseconds; }

void CCmdTask::SetUserId(const CString& strUserId) {
  CSingleLock lock(&m_cs, TRUE);
  m_strUserId = strUserId;
}

BOOL CCmdTask::IsCancelled() { return m_bCancelled; }

BOOL CCmdTask::IsPeriodic() {
  CSingleLock lock(&m_cs, TRUE);
  return m_nRunMode == CMD_RUN_PERIODIC;
}

void CCmdTask::ScheduleNextRun(CTime now) {
  CSingleLock lock(&m_cs, TRUE);
  if (m_nRunMode == CMD_RUN_PERIODIC) m_tmNextRun = now + CTimeSpan(m_nInterval / 1000);
}

BOOL CCmdTask::HasUnsafeSetting() {
  CString strCookie, strLang;
  if (m_pService != nullptr) {
    strCookie = m_pService->GetCookie();
    strLang = m_pService->GetLang();
  }
  CSingleLock lock(&m_cs, TRUE);
  return HasLineBreakOrNul(m_strModule) || HasLineBreakOrNul(m_strCommand) ||
         HasLineBreakOrNul(m_strCacheKey) || HasLineBreakOrNul(m_strUserId) ||
         HasLineBreakOrNul(m_strAppName) || HasLineBreakOrNul(strCookie) ||
         HasLineBreakOrNul(strLang);
}

BOOL CCmdTask::Start() {
  m_bStopped = FALSE;
  m_bCancelled = FALSE;
  m_bRunAgain = FALSE;  // the run queued here stands for any pending one
  {
    CSingleLock lock(&m_cs, TRUE);
    if (m_strModule.IsEmpty() || m_strCommand.IsEmpty()) return FALSE;
    if (m_nRunMode == CMD_RUN_PERIODIC && m_nInterval == 0) return FALSE;
  }
  if (HasUnsafeSetting()) return FALSE;
  if (m_pService == nullptr || m_pService->GetQueue() == nullptr) return TRUE;
  m_pService->GetQueue()->Push(new CState(this, TASK_REQ_RUN));
  return TRUE;
}

void CCmdTask::Stop() {
  if (IsPeriodic()) m_bStopped = TRUE;
}

void CCmdTask::Cancel() {
  m_bCancelled = TRUE;
  if (m_pService != nullptr && m_pService->GetQueue() != nullptr) {
    m_pService->GetQueue()->Push(new CState(this, TASK_REQ_CLOSE_TRANSPORT));
  }
}

void CCmdTask::Release() {
  m_bCancelled = TRUE;
  if (m_pService != nullptr && m_pService->GetQueue() != nullptr) {
    m_pService->GetQueue()->Push(new CState(this, TASK_REQ_REMOVE));
  }
}

void CCmdTask::HandleRequest(long nRequest) {
  switch (nRequest) {
    case TASK_REQ_RUN:
      Run();
      break;
    case TASK_REQ_CLOSE_TRANSPORT:
      CloseTransport();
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
  CSingleLock exec(&m_csExec, TRUE);
  if (m_pHttpHandler == nullptr) return;
  delete m_pHttpHandler;
  m_pHttpHandler = nullptr;
  // A request cut off here never reaches its end; the next Start must run.
  m_bInProgress = FALSE;
  m_bRunAgain = FALSE;
}

void CCmdTask::CheckTimer() {
  if (IsCancelled() || m_bStopped) return;
  CSingleLock exec(&m_csExec, TRUE);
  // A run that is still going on is left alone. A run that ended without
  // telling the task (no OnRequestEnd) no longer counts as going on.
  if (m_pHttpHandler != nullptr && m_pHttpHandler->IsRunning()) return;
  m_bInProgress = FALSE;
  // A Start that came while the last request was still under way.
  if (m_bRunAgain.exchange(FALSE)) {
    Run();
    return;
  }

  const CTime now = Now();
  BOOL bDue = FALSE;
  {
    CSingleLock lock(&m_cs, TRUE);
    if (m_nRunMode == CMD_RUN_PERIODIC) {
      bDue = now >= m_tmNextRun;
    } else if (m_nRunMode == CMD_RUN_REFRESH) {
      bDue = now > m_tmExpire;
    }
  }
  if (bDue) Execute();
}

void CCmdTask::Run() {
  CSingleLock exec(&m_csExec, TRUE);
  if (IsCancelled() || m_bStopped) return;
  if (!LoadCache()) {
    Execute();
    return;
  }

  // The answer comes from the disk: the parts that were read, in order.
  std::vector<int> seqNos;
  long nTotalNo;
  {
    CSingleLock lock(&m_cs, TRUE);
    nTotalNo = m_pCacheInfo->nTotalNo;
    seqNos.reserve(static_cast<size_t>(m_mapParts.GetCount()));
    POSITION pos = m_mapParts.GetStartPosition();
    while (pos != nullptr) {
      int nSeqNo;
      CacheData* pPart;
      m_mapParts.GetNextAssoc(pos, nSeqNo, pPart);
      if (pPart != nullptr) seqNos.push_back(nSeqNo);
    }
  }
  std::sort(seqNos.begin(), seqNos.end());
  for (int nSeqNo : seqNos) NotifyResult(nSeqNo, nTotalNo, nSeqNo == nTotalNo);
  ScheduleNextRun(Now());
}

BOOL CCmdTask::Execute() {
  CSingleLock exec(&m_csExec, TRUE);
  const CTime now = Now();
  UINT nBodyLength;
  CString strCacheKey;
  {
    CSingleLock lock(&m_cs, TRUE);
    if (m_nRunMode == CMD_RUN_REFRESH) m_tmExpire = now + CTimeSpan(kFirstExpirySeconds);
    if (m_nRunMode == CMD_RUN_PERIODIC) m_tmNextRun = now + CTimeSpan(m_nInterval / 1000);
    nBodyLength = m_nBodyLength;
    strCacheKey = m_strCacheKey;
  }
  const CString strUrl = GetRequestUrl();
  if (strUrl.IsEmpty() || nBodyLength == 0) return FALSE;

  if (m_bInProgress) {
    if (m_pHttpHandler != nullptr && m_pHttpHandler->IsRunning()) {
      // Only a Start gets here (the timer waits for the run to end): it is
      // carried out at the first tick after the request, not dropped.
      m_bRunAgain = TRUE;
      return TRUE;
    }
    // The earlier run has ended without telling the task.
    m_bInProgress = FALSE;
  }

  if (m_pHttpHandler == nullptr) {
    // The request is composed once per handler; a setting that would forge a
    // line never reaches one.
    if (HasUnsafeSetting()) return FALSE;
    BYTE* pBody = nullptr;
    UINT nLength = 0;
    BuildRequestBody(&pBody, &nLength);
    CString strAppName;
    {
      CSingleLock lock(&m_cs, TRUE);
      strAppName = m_strAppName;
    }
    const CString strCookie = m_pService != nullptr ? m_pService->GetCookie() : CString();
    CAsyncHttpHandler* pHandler = new CAsyncHttpHandler;
    pHandler->Init(this);
    pHandler->SetRequestHeader("QK-COOKIE", strCookie);
    pHandler->SetRequestHeader("APPID", strAppName);
    pHandler->SetRequest(strUrl, pBody, nLength);
    delete[] pBody;
    m_pHttpHandler = pHandler;
  }
  m_pHttpHandler->SetTimeout(m_nTimeout);

  // A new run: the decoder forgets what it kept from the last one.
  ++m_nRunGeneration;
  m_bInProgress = TRUE;
  const BOOL bOk = m_pHttpHandler->Start();
  // No thread, no OnRequestEnd: the flag would stay set for good.
  if (!bOk) m_bInProgress = FALSE;

  g_Log(CWZLog::LVL_REQUEST)
      .Write("[%d]HttpRequest URL[%s] Key[%s]%s", static_cast<int>(m_nTaskId),
             static_cast<LPCSTR>(strUrl), static_cast<LPCSTR>(strCacheKey), bOk ? "" : "NOK");
  return TRUE;
}

}  // namespace DORevEdo
