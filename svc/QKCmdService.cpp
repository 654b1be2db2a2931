#include "svc/QKCmdService.h"

#include <direct.h>

#include <cstdint>

#include "outside/WZLog.h"
#include "support/ReqQueue.h"
#include "support/ReqThread.h"
#include "support/TimerThread.h"
#include "svc/LogFailureNotice.h"
#include "svc/Module.h"
#include "svc/SinkNotice.h"
#include "svc/UINotifier.h"
#include "task/CmdTask.h"
#include "task/PathSegment.h"
#include "task/PathSep.h"
#include "task/SettingCheck.h"
#include "task/State.h"
#include "transport/RunExchange.h"

namespace DORevEdo {

namespace {}  // namespace

// Marks one callback in progress for as long as it lives, so that the
// end is recorded however the callback leaves.
class CQKCmdService::CDelivery {
 public:
  CDelivery(CQKCmdService* pService, IQKCmdServiceEvent* pSink)
      : m_pService(pService), m_pSink(pSink), m_bActive(pService->BeginDelivery(pSink)) {}
  ~CDelivery() {
    if (m_bActive) m_pService->EndDelivery(m_pSink);
  }
  CDelivery(const CDelivery&) = delete;
  CDelivery& operator=(const CDelivery&) = delete;
  BOOL IsActive() const { return m_bActive; }

 private:
  CQKCmdService* m_pService;
  IQKCmdServiceEvent* m_pSink;
  BOOL m_bActive;
};

CQKCmdService::CQKCmdService()
    : m_pReqThread(nullptr),
      m_pReqQueue(nullptr),
      m_pTimerThread(nullptr),
      m_pDeadlineTimer(nullptr),
      m_nTickPeriodMs(kDefaultTickPeriodMs),
      m_listSinks(10),
      m_listTasks(10),
      m_bConnected(FALSE),
      m_nServerTimeOffset(0) {}

CQKCmdService::~CQKCmdService() { Fini(); }

BOOL CQKCmdService::IsStarted() {
  CMutexLock lock(m_cs);
  return IsStartedLocked();
}

BOOL CQKCmdService::IsStartedLocked() {
  return m_pTimerThread != nullptr || QueueOfHostThread() != nullptr || m_pReqThread != nullptr;
}

CReqQueue* CQKCmdService::QueueOfHostThread() {
  // Only Init and Fini change the queue, both on the host's thread and one
  // at a time; a read on that thread needs no lock, which the analysis
  // cannot tell from the sink lock that other threads take.
  return m_pReqQueue;
}

BOOL CQKCmdService::Init(const CString& strDataDir, const CString& strAppName,
                         const CString& strLang) {
  const BOOL bStarted = StartUp(strDataDir, strAppName, strLang);
  // Outside m_cs, a leaf: a report takes the sink lock.
  if (bStarted) ReportNotices();  // to the sinks added before Init
  return bStarted;
}

BOOL CQKCmdService::StartUp(const CString& strDataDir, const CString& strAppName,
                            const CString& strLang) {
  CMutexLock lock(m_cs);
  try {
    if (IsStartedLocked()) {
      // A second set of threads would orphan the first; keep what runs.
      g_Log(CWZLog::LVL_ERROR).Write("ZAZadIve Init refused: already started");
      return FALSE;
    }
    {
      CMutexLock settings(m_csSettings);
      m_strDataDir = strDataDir;
      m_strAppName = strAppName;
      m_strLang = strLang.IsEmpty() ? CString("TW") : strLang;
    }
    CString strLogDir;
    strLogDir.Format("%s" ZAZ_PATH_SEP "Log", static_cast<LPCSTR>(strDataDir));
    g_Log.storage(strLogDir, "CMD", "ZAZadIve", true, false);
    LogFailureNotice::Listen(true);

    // The root of the response cache. The name is one path segment, as the
    // tasks use it.
    CString strAppDir;
    strAppDir.Format("%s" ZAZ_PATH_SEP "%s", static_cast<LPCSTR>(strDataDir),
                     static_cast<LPCSTR>(EncodePathSegment(strAppName)));
    _mkdir(strAppDir);
    CheckFolders(strDataDir, strLogDir, strAppDir);

    m_pTimerThread = new CTimerThread(this, 0);
    m_pTimerThread->SetPeriod(m_nTickPeriodMs);
    m_pTimerThread->Start();
    {
      CMutexLock deadlines(m_csDeadlines);
      m_pDeadlineTimer = m_pTimerThread;
      // Tasks scheduled before the timer ran are woken for.
      m_pDeadlineTimer->WakeBy(ToTimerClock(m_deadlines.Earliest(), m_pDeadlineTimer->Now()));
    }
    CReqQueue* pQueue = new CReqQueue;
    {
      // The timer already runs, and its reports look at the queue.
      CWriteLockGuard guard(m_lockSinks);
      m_pReqQueue = pQueue;
    }
    m_pReqThread = new CReqThread(this);
    m_pReqThread->Start();

    g_Log(CWZLog::LVL_SERVICE).Write("ZAZadIve Init ");
    return TRUE;
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
  return FALSE;
}

void CQKCmdService::Fini() {
  try {
    g_Log(CWZLog::LVL_SERVICE).Write("ZAZadIve Fini");
    LogFailureNotice::Listen(false);
    if (m_pTimerThread != nullptr) {
      {
        CMutexLock lock(m_csDeadlines);
        m_pDeadlineTimer = nullptr;
      }
      delete m_pTimerThread;
      m_pTimerThread = nullptr;
    }
    if (m_pReqThread != nullptr) {
      delete m_pReqThread;
      m_pReqThread = nullptr;
    }
    if (QueueOfHostThread() != nullptr) {
      // Handler threads may still be firing notifications into the queue:
      // they look at it under the sink lock.
      CReqQueue* pQueue = nullptr;
      {
        CWriteLockGuard guard(m_lockSinks);
        pQueue = m_pReqQueue;
        m_pReqQueue = nullptr;
      }
      delete pQueue;
    }
    ClearTasks();
    ClearEventSinks();
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
}

void CQKCmdService::ClearTasks() {
  CWriteLockGuard guard(m_lockTasks);
  for (POSITION pos = m_listTasks.GetHeadPosition(); pos != nullptr;) {
    CCmdTask* pTask = m_listTasks.GetNext(pos);
    if (pTask != nullptr) DestroyTask(pTask);
  }
  m_listTasks.RemoveAll();
  m_taskAt.clear();
  CMutexLock lock(m_csDeadlines);
  m_deadlines.Clear();
}

void CQKCmdService::ClearEventSinks() {
  CWriteLockGuard guard(m_lockSinks);
  m_listSinks.RemoveAll();
}

BOOL CQKCmdService::Connect(const CString& strServer, const CString& strCookie) {
  const char* pszRefused =
      !IsServerAddress(strServer) ? "the server is not [http://|https://]host[:port][/prefix]"
      : !IsCookieValue(strCookie) ? "the cookie holds a control character or a space"
                                  : nullptr;
  if (pszRefused != nullptr) {
    // Staying connected would send the next request with the old cookie to
    // the old server, which is not what the host asked for. Neither value
    // is logged: the cookie is a secret, the server may hold line breaks.
    Disconnect();
    g_Log(CWZLog::LVL_ERROR).Write("ZAZadIve Connect refused, disconnected: %s", pszRefused);
    return FALSE;
  }
  {
    CMutexLock settings(m_csSettings);
    m_strServer = strServer;
    m_strCookie = strCookie;
  }
  m_bConnected = TRUE;
  return TRUE;
}

void CQKCmdService::Disconnect() {
  m_bConnected = FALSE;
  CMutexLock settings(m_csSettings);
  m_strServer.Empty();
  m_strCookie.Empty();
}

void CQKCmdService::SetServerTime(long lDate, long lTime) {
  CMutexLock lock(m_cs);
  const __time64_t now = _time64(nullptr);
  const long nYear = lDate / 10000;
  const long nMonth = (lDate / 100) % 100;
  const long nDay = lDate - (lDate / 100) * 100;
  const long nHour = lTime / 10000;
  const long nMinute = (lTime / 100) % 100;
  const long nSecond = lTime - (lTime / 100) * 100;
  // Throws for a field out of range; the offset then stays as it was.
  const CTime tmServer(static_cast<int>(nYear), static_cast<int>(nMonth), static_cast<int>(nDay),
                       static_cast<int>(nHour), static_cast<int>(nMinute),
                       static_cast<int>(nSecond), -1);
  m_nServerTimeOffset = tmServer.GetTime() - now;
}

CTime CQKCmdService::GetServerTime() {
  CMutexLock lock(m_cs);
  return CTime(_time64(nullptr) + m_nServerTimeOffset);
}

CString CQKCmdService::GetDataDir() {
  CMutexLock settings(m_csSettings);
  return m_strDataDir;
}

CString CQKCmdService::GetAppName() {
  CMutexLock settings(m_csSettings);
  return m_strAppName;
}

CString CQKCmdService::GetLang() {
  CMutexLock settings(m_csSettings);
  return m_strLang;
}

CString CQKCmdService::GetServer() {
  CMutexLock settings(m_csSettings);
  return m_strServer;
}

CString CQKCmdService::GetCookie() {
  CMutexLock settings(m_csSettings);
  return m_strCookie;
}

void CQKCmdService::AddEventSink(IQKCmdServiceEvent* pSink) {
  {
    CWriteLockGuard guard(m_lockSinks);
    if (m_listSinks.Find(pSink) == nullptr) m_listSinks.AddTail(pSink);
  }
  ReportNotices();
}

void CQKCmdService::RemoveEventSink(IQKCmdServiceEvent* pSink) {
  {
    CWriteLockGuard guard(m_lockSinks);
    POSITION pos = m_listSinks.Find(pSink);
    if (pos != nullptr) m_listSinks.RemoveAt(pos);
  }
  // From here no new callback can begin for the sink (BeginDelivery checks
  // the list under the lock); wait for those that began before, except one
  // on this very thread: a sink removing itself from inside its callback.
  const std::thread::id self = std::this_thread::get_id();
  CMutexLock lock(m_csDelivery);
  while (IsDeliveringElsewhere(pSink, self)) m_cvDelivery.Wait(m_csDelivery);
}

BOOL CQKCmdService::IsDeliveringElsewhere(IQKCmdServiceEvent* pSink, std::thread::id self) {
  for (const auto& entry : m_vecDelivering) {
    if (entry.first == pSink && entry.second != self) return TRUE;
  }
  return FALSE;
}

BOOL CQKCmdService::BeginDelivery(IQKCmdServiceEvent* pSink) {
  CReadLockGuard guard(m_lockSinks);
  if (m_listSinks.Find(pSink) == nullptr) return FALSE;
  CMutexLock lock(m_csDelivery);
  m_vecDelivering.emplace_back(pSink, std::this_thread::get_id());
  return TRUE;
}

void CQKCmdService::EndDelivery(IQKCmdServiceEvent* pSink) {
  {
    CMutexLock lock(m_csDelivery);
    const std::thread::id self = std::this_thread::get_id();
    for (auto it = m_vecDelivering.begin(); it != m_vecDelivering.end(); ++it) {
      if (it->first == pSink && it->second == self) {
        m_vecDelivering.erase(it);
        break;
      }
    }
  }
  m_cvDelivery.NotifyAll();
}

void CQKCmdService::SnapshotSinks(std::vector<IQKCmdServiceEvent*>& vecSinks) {
  CReadLockGuard guard(m_lockSinks);
  for (POSITION pos = m_listSinks.GetHeadPosition(); pos != nullptr;) {
    IQKCmdServiceEvent* pSink = m_listSinks.GetNext(pos);
    if (pSink != nullptr) vecSinks.push_back(pSink);
  }
}

template <class Call, class Fill>
void CQKCmdService::Fire(long nTaskId, BOOL bDirect, const Call& call, const Fill& fill) {
  if (bDirect) {
    // No lock while the host's code runs: a sink may add or remove sinks,
    // itself included. One removed meanwhile is skipped.
    std::vector<IQKCmdServiceEvent*> vecSinks;
    SnapshotSinks(vecSinks);
    for (IQKCmdServiceEvent* pSink : vecSinks) {
      CDelivery delivery(this, pSink);
      if (delivery.IsActive()) call(pSink);
    }
    return;
  }
  // Before the sink lock: the serials' lock is a leaf.
  const uint64_t nSerial = m_taskSerials.Find(nTaskId);
  CReadLockGuard guard(m_lockSinks);
  if (m_pReqQueue == nullptr) return;
  for (POSITION pos = m_listSinks.GetHeadPosition(); pos != nullptr;) {
    IQKCmdServiceEvent* pSink = m_listSinks.GetNext(pos);
    if (pSink == nullptr) continue;
    CState* pState = new CSinkNotice(nSerial);
    pState->m_pSink = pSink;
    fill(*pState);
    m_pReqQueue->Push(pState);
  }
}

void CQKCmdService::FireResult(long nTaskId, long nSeqNo, long nTotalNo, long bComplete,
                               BOOL bDirect) {
  Fire(
      nTaskId, bDirect,
      [&](IQKCmdServiceEvent* pSink) { pSink->OnCmdResult(nTaskId, nSeqNo, nTotalNo, bComplete); },
      [&](CState& state) {
        state.m_eType = CMD_NOTIFY_RESULT;
        state.m_nTaskId = nTaskId;
        state.m_nSeqNo = nSeqNo;
        state.m_nTotalNo = nTotalNo;
        state.m_bComplete = bComplete;
      });
}

void CQKCmdService::FireStatus(long nTaskId, long nCode, const CString& strText, BOOL bDirect) {
  Fire(
      nTaskId, bDirect,
      [&](IQKCmdServiceEvent* pSink) { pSink->OnCmdStatus(nTaskId, nCode, strText); },
      [&](CState& state) {
        state.m_eType = CMD_NOTIFY_STATUS;
        state.m_nTaskId = nTaskId;
        state.m_nCode = nCode;
        state.m_strText = strText;
      });
}

ICmdTask* CQKCmdService::CreateTask() {
  CWriteLockGuard guard(m_lockTasks);
  CCmdTask* pTask = new CCmdTask(this);
  POSITION pos = nullptr;
  try {
    pos = m_listTasks.AddTail(pTask);
    m_taskAt.emplace(pTask, pos);
  } catch (...) {
    if (pos != nullptr) m_listTasks.RemoveAt(pos);
    delete pTask;
    throw;
  }
  pTask->SetTaskId(NewTaskId(pTask));
  AddTaskSerial(pTask);
  return pTask;
}

void CQKCmdService::AddTaskSerial(CCmdTask* pTask) {
  try {
    m_taskSerials.Register(pTask->GetTaskId());
  } catch (...) {
    m_listTasks.RemoveAt(m_taskAt.at(pTask));
    m_taskAt.erase(pTask);
    FreeTaskId(pTask->GetTaskId());
    delete pTask;
    throw;
  }
}

void CQKCmdService::DestroyTask(CCmdTask* pTask) {
  const long nTaskId = pTask->GetTaskId();
  // The serial goes only after the task: what it reports while it is being
  // destroyed still carries its serial, and is dropped with the rest. No
  // task can take the identifier before (m_lockTasks is held).
  delete pTask;
  g_runExchanges.Forget(nTaskId);
  FreeTaskId(nTaskId);
  m_taskSerials.Forget(nTaskId);
}

long CQKCmdService::NewTaskId(CCmdTask* pTask) {
  if constexpr (sizeof(void*) <= sizeof(int32_t)) {
    // The address is unique among live tasks and fits as it is.
    return static_cast<long>(reinterpret_cast<intptr_t>(pTask));
  } else {
    (void)pTask;
    return m_taskIds.Acquire();
  }
}

void CQKCmdService::FreeTaskId(long nTaskId) {
  if constexpr (sizeof(void*) > sizeof(int32_t)) {
    m_taskIds.Release(static_cast<int32_t>(nTaskId));
  } else {
    (void)nTaskId;
  }
}

BOOL CQKCmdService::GetTaskFailure(long nTaskId, RunFailure* pFailure) {
  CReadLockGuard guard(m_lockTasks);
  for (POSITION pos = m_listTasks.GetHeadPosition(); pos != nullptr;) {
    CCmdTask* pTask = m_listTasks.GetNext(pos);
    if (pTask == nullptr || pTask->GetTaskId() != nTaskId) continue;
    *pFailure = pTask->GetLastFailure();
    return TRUE;
  }
  return FALSE;
}

CCmdTask* CQKCmdService::FindLiveTask(const ICmdTask* pTask) {
  CReadLockGuard guard(m_lockTasks);
  for (POSITION pos = m_listTasks.GetHeadPosition(); pos != nullptr;) {
    CCmdTask* pLive = m_listTasks.GetNext(pos);
    if (pLive != nullptr && static_cast<const ICmdTask*>(pLive) == pTask) return pLive;
  }
  return nullptr;
}

BOOL CQKCmdService::IsTaskLive(CCmdTask* pTask) {
  CReadLockGuard guard(m_lockTasks);
  return m_taskAt.count(pTask) != 0;
}

void CQKCmdService::RemoveTask(CCmdTask* pTask) {
  if (pTask == nullptr) return;
  CWriteLockGuard guard(m_lockTasks);
  const auto it = m_taskAt.find(pTask);
  // Not in the list: not ours, or freed already; freeing it again would
  // corrupt the heap.
  if (it == m_taskAt.end()) return;
  m_listTasks.RemoveAt(it->second);
  m_taskAt.erase(it);
  {
    CMutexLock lock(m_csDeadlines);
    m_deadlines.Remove(pTask);
  }
  DestroyTask(pTask);
}

void CQKCmdService::ScheduleCheck(CCmdTask* pTask, ULONGLONG nTick) {
  CMutexLock lock(m_csDeadlines);
  m_deadlines.Set(pTask, nTick);
  if (m_pDeadlineTimer != nullptr && m_deadlines.Earliest() == nTick) {
    m_pDeadlineTimer->WakeBy(ToTimerClock(nTick, m_pDeadlineTimer->Now()));
  }
}

ULONGLONG CQKCmdService::ToTimerClock(ULONGLONG nTick, ULONGLONG nTimerNow) {
  if (nTick == CDeadlineHeap::kNone) return CTimerThread::kNoDeadline;
  // The two clocks are one unless a test moves the tasks' own.
  const ULONGLONG nNow = CCmdTask::Ticks();
  return nTick > nNow ? nTimerNow + (nTick - nNow) : nTimerNow;
}

ULONGLONG CQKCmdService::CheckDueTasks() {
  const ULONGLONG nNow = CCmdTask::Ticks();
  std::vector<CCmdTask*> due;
  // Held while the tasks are checked: a removal waits, so none goes
  // between being taken out of the deadlines and being checked.
  CReadLockGuard guard(m_lockTasks);
  {
    CMutexLock lock(m_csDeadlines);
    while (void* pKey = m_deadlines.PopDue(nNow)) {
      due.push_back(static_cast<CCmdTask*>(pKey));
    }
  }
  for (CCmdTask* pTask : due) {
    if (m_bConnected) {
      pTask->CheckTimer();
    } else {
      // Nothing can go out; looked at again a second on, as the tick did.
      ScheduleCheck(pTask, nNow + m_nTickPeriodMs.load());
    }
  }
  CMutexLock lock(m_csDeadlines);
  return m_deadlines.Earliest();
}

ULONGLONG CQKCmdService::OnTimerDeadline(ULONGLONG nNow) {
  return ToTimerClock(CheckDueTasks(), nNow);
}

HRESULT CQKCmdService::OnTimerThreadBegin() { return S_OK; }

HRESULT CQKCmdService::OnTimerTick() {
  // Records whose message the host's queue refused while none was
  // outstanding get another try here.
  if (CUINotifier* pNotifier = FindUINotifier()) pNotifier->PostWaiting();
  CString strLogFailure;
  if (LogFailureNotice::Take(&strLogFailure))
    ReportStatus(kServiceTaskId, kNoticeCode, strLogFailure);
  // Due periodic tasks are checked at their deadlines; here too, for a
  // tasks' clock that a test moves.
  const ULONGLONG nEarliest = CheckDueTasks();
  if (m_pTimerThread != nullptr) {
    m_pTimerThread->WakeBy(ToTimerClock(nEarliest, m_pTimerThread->Now()));
  }
  if (!m_bConnected) return S_OK;
  CReadLockGuard guard(m_lockTasks);
  for (POSITION pos = m_listTasks.GetHeadPosition(); pos != nullptr;) {
    CCmdTask* pTask = m_listTasks.GetNext(pos);
    if (pTask != nullptr) pTask->CheckOnTick();
  }
  return S_OK;
}

HRESULT CQKCmdService::OnTimerThreadEnd() { return S_OK; }

CReqQueue* CQKCmdService::GetQueue() {
  CReadLockGuard guard(m_lockSinks);
  return m_pReqQueue;
}

HRESULT CQKCmdService::GetReqQueue(CReqQueue** ppQueue) {
  *ppQueue = GetQueue();
  return S_OK;
}

HRESULT CQKCmdService::OnReqThreadBegin() { return S_OK; }

HRESULT CQKCmdService::OnRequest(CObject* pItem) {
  CState* pState = dynamic_cast<CState*>(pItem);
  if (pState == nullptr) return S_OK;
  if (pState->m_pTask != nullptr) {
    // A task is destroyed elsewhere only while no request of it is queued,
    // and this one is, so a task found live here stays alive into
    // HandleRequest. A request for a task that is gone (released twice) is
    // dropped.
    if (IsTaskLive(pState->m_pTask)) pState->m_pTask->HandleRequest(pState->m_nRequest);
    return S_OK;
  }
  IQKCmdServiceEvent* pSink = pState->m_pSink;
  const CSinkNotice* pNotice = dynamic_cast<const CSinkNotice*>(pState);
  if (pNotice != nullptr && !m_taskSerials.IsCurrent(pState->m_nTaskId, pNotice->m_nTaskSerial)) {
    return S_OK;  // its task was released: a successor with its id gets nothing of it
  }
  if (pSink != nullptr) {
    CDelivery delivery(this, pSink);
    if (!delivery.IsActive()) return S_OK;  // removed since it was queued
    if (pState->m_eType != CMD_NOTIFY_RESULT) {
      pSink->OnCmdStatus(pState->m_nTaskId, pState->m_nCode, pState->m_strText);
    } else {
      pSink->OnCmdResult(pState->m_nTaskId, pState->m_nSeqNo, pState->m_nTotalNo,
                         pState->m_bComplete);
    }
  }
  return S_OK;
}

HRESULT CQKCmdService::OnReqThreadEnd() { return S_OK; }

}  // namespace DORevEdo
