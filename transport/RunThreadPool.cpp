#include "transport/RunThreadPool.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <vector>

#include "outside/WZLog.h"
#include "transport/KeptOnPurpose.h"

// One thread of the pool. Its thread and wake event are set before the
// thread runs and never change; the rest is guarded by the pool's m_cs.
struct CRunThreadPool::Worker {
  CRunThreadPool* pPool = nullptr;
  CWinThread* pThread = nullptr;
  HANDLE hWake = NULL;  // auto-reset: a run has been handed over, or the end
  WorkerList* pList = nullptr;
  WorkerList::iterator pos;
  RunProc pfnRun = nullptr;  // null while the worker has no run
  LPVOID pParam = nullptr;
  Ticket nTicket = 0;
};

CRunThreadPool::CRunThreadPool(DWORD nIdleMs, int nMaxRuns)
    : m_nIdleMs(nIdleMs),
      m_nMaxRuns(std::max(nMaxRuns, 1)),
      m_nStarting(0),
      m_nLastTicket(0),
      m_bShuttingDown(FALSE),
      m_evtParked(FALSE, TRUE) {}

CRunThreadPool::~CRunThreadPool() { Shutdown(); }

CRunThreadPool::Worker* CRunThreadPool::MakeWorker() {
  auto* pWorker = new Worker;
  pWorker->pPool = this;
  pWorker->hWake = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (pWorker->hWake != NULL) {
    pWorker->pThread =
        AfxBeginThread(ThreadMain, pWorker, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
  }
  if (pWorker->pThread == nullptr) {
    FreeWorker(pWorker);
    return nullptr;
  }
  pWorker->pThread->m_bAutoDelete = FALSE;  // the pool waits on its handle
  return pWorker;
}

void CRunThreadPool::FreeWorker(Worker* pWorker) {
  delete pWorker->pThread;
  if (pWorker->hWake != NULL) ::CloseHandle(pWorker->hWake);
  delete pWorker;
}

void CRunThreadPool::MoveTo(Worker* pWorker, WorkerList& list) {
  if (pWorker->pList != nullptr) {
    list.splice(list.end(), *pWorker->pList, pWorker->pos);
  } else {
    list.push_back(pWorker);
  }
  pWorker->pList = &list;
  pWorker->pos = std::prev(list.end());
}

void CRunThreadPool::ReapExited() {
  for (auto it = m_exited.begin(); it != m_exited.end();) {
    Worker* pWorker = *it;
    if (::WaitForSingleObject(pWorker->pThread->m_hThread, 0) != WAIT_OBJECT_0) {
      ++it;
      continue;
    }
    it = m_exited.erase(it);
    FreeWorker(pWorker);
  }
}

void CRunThreadPool::Assign(Worker* pWorker, RunProc pfnRun, LPVOID pParam, Ticket nTicket) {
  pWorker->pfnRun = pfnRun;
  pWorker->pParam = pParam;
  pWorker->nTicket = nTicket;
}

CRunThreadPool::Waiting CRunThreadPool::TakeFirstWaiting() {
  const Waiting first = m_waiting.front();
  m_waitingAt.erase(first.nTicket);
  m_waiting.pop_front();
  return first;
}

CRunThreadPool::Ticket CRunThreadPool::Run(RunProc pfnRun, LPVOID pParam) {
  Ticket nTicket = 0;
  bool bNewThread = false;
  {
    CMutexLock lock(m_cs);
    m_bDrained = false;
    nTicket = ++m_nLastTicket;
    const bool bRoom = static_cast<int>(m_busy.size()) + m_nStarting < m_nMaxRuns;
    if (!bRoom || !m_waiting.empty()) {
      // Behind the runs that wait already, so that they start in order.
      m_waiting.push_back(Waiting{pfnRun, pParam, nTicket});
      m_waitingAt.emplace(nTicket, std::prev(m_waiting.end()));
      if (!bRoom) return nTicket;
    } else if (!m_idle.empty()) {
      Worker* pWorker = m_idle.back();
      MoveTo(pWorker, m_busy);
      Assign(pWorker, pfnRun, pParam, nTicket);
      // Set under the lock, so that a worker whose idle time ran out at
      // this moment sees the run and takes the signal back (Unpark).
      ::SetEvent(pWorker->hWake);
      return nTicket;
    } else {
      ++m_nStarting;
      if (!m_bShuttingDown) ReapExited();
      bNewThread = true;
    }
  }
  if (bNewThread) return RunOnNewThread(pfnRun, pParam, nTicket) ? nTicket : 0;
  // Runs wait with room to spare (a thread could not be made for them
  // earlier): they start first, this one among them.
  StartWaiting();
  return nTicket;
}

BOOL CRunThreadPool::RunOnNewThread(RunProc pfnRun, LPVOID pParam, Ticket nTicket) {
  // Made outside the lock: a new thread costs far more than a handover,
  // and other runs need not wait for it.
  Worker* pWorker = MakeWorker();
  {
    CMutexLock lock(m_cs);
    --m_nStarting;
    if (pWorker == nullptr) {
      g_Log(CWZLog::LVL_ERROR).Write("no thread for a run");
      return FALSE;
    }
    MoveTo(pWorker, m_busy);
    Assign(pWorker, pfnRun, pParam, nTicket);
  }
  pWorker->pThread->ResumeThread();
  return TRUE;
}

void CRunThreadPool::StartWaiting() {
  for (;;) {
    Waiting next{};
    {
      CMutexLock lock(m_cs);
      if (m_waiting.empty() || static_cast<int>(m_busy.size()) + m_nStarting >= m_nMaxRuns) return;
      next = TakeFirstWaiting();
      if (!m_idle.empty()) {
        Worker* pWorker = m_idle.back();
        MoveTo(pWorker, m_busy);
        Assign(pWorker, next.pfnRun, next.pParam, next.nTicket);
        ::SetEvent(pWorker->hWake);
        continue;
      }
      ++m_nStarting;
    }
    if (!RunOnNewThread(next.pfnRun, next.pParam, next.nTicket)) {
      // It waits on, first again, for the next run that ends.
      CMutexLock lock(m_cs);
      m_waiting.push_front(next);
      m_waitingAt.emplace(next.nTicket, m_waiting.begin());
      return;
    }
  }
}

BOOL CRunThreadPool::CancelWaiting(Ticket nTicket) {
  CMutexLock lock(m_cs);
  const auto it = m_waitingAt.find(nTicket);
  if (it == m_waitingAt.end()) return FALSE;
  m_waiting.erase(it->second);
  m_waitingAt.erase(it);
  return TRUE;
}

void CRunThreadPool::SetMaxRuns(int nMaxRuns) {
  {
    CMutexLock lock(m_cs);
    m_nMaxRuns = std::max(nMaxRuns, 1);
  }
  StartWaiting();
}

int CRunThreadPool::GetMaxRuns() {
  CMutexLock lock(m_cs);
  return m_nMaxRuns;
}

UINT CRunThreadPool::ThreadMain(LPVOID pParam) {
  auto* pWorker = static_cast<Worker*>(pParam);
  pWorker->pPool->Serve(pWorker);
  return 0;
}

void CRunThreadPool::Serve(Worker* pWorker) {
  for (;;) {
    RunProc pfnRun = nullptr;
    LPVOID pParam = nullptr;
    {
      CMutexLock lock(m_cs);
      pfnRun = pWorker->pfnRun;
      pParam = pWorker->pParam;
    }
    pfnRun(pParam);
    const AfterRun next = Park(pWorker);
    if (next == AfterRun::kNextRun) continue;
    if (next == AfterRun::kLeave) return;
    ::WaitForSingleObject(pWorker->hWake, m_nIdleMs);
    if (!Unpark(pWorker)) return;
  }
}

CRunThreadPool::AfterRun CRunThreadPool::Park(Worker* pWorker) {
  CMutexLock lock(m_cs);
  // The first waiting run takes this thread over, unless a cut of the most
  // runs leaves this one too many. Shutdown waits for waiting runs too.
  if (!m_waiting.empty() && static_cast<int>(m_busy.size()) <= m_nMaxRuns) {
    const Waiting next = TakeFirstWaiting();
    Assign(pWorker, next.pfnRun, next.pParam, next.nTicket);
    return AfterRun::kNextRun;
  }
  Assign(pWorker, nullptr, nullptr, 0);
  if (m_bShuttingDown) {
    MoveTo(pWorker, m_exited);
    return AfterRun::kLeave;
  }
  MoveTo(pWorker, m_idle);
  m_evtParked.SetEvent();
  return AfterRun::kIdle;
}

BOOL CRunThreadPool::Unpark(Worker* pWorker) {
  CMutexLock lock(m_cs);
  if (pWorker->pfnRun != nullptr) {
    // Handed a run just as the idle time ran out: its signal is still set.
    ::WaitForSingleObject(pWorker->hWake, 0);
    return TRUE;
  }
  // The idle time is over, or the pool is shutting down.
  MoveTo(pWorker, m_exited);
  return FALSE;
}

BOOL CRunThreadPool::TerminateRun(Ticket nTicket) {
  if (CancelWaiting(nTicket)) return TRUE;
  CMutexLock lock(m_cs);
  for (Worker* pWorker : m_busy) {
    if (pWorker->nTicket != nTicket) continue;
    if (!::TerminateThread(pWorker->pThread->m_hThread, 0xFFFFFFFF)) return FALSE;
    // Termination is asynchronous: the worker is freed once it has gone.
    pWorker->pfnRun = nullptr;
    pWorker->nTicket = 0;
    MoveTo(pWorker, m_exited);
    ::WaitForSingleObject(pWorker->pThread->m_hThread, INFINITE);
    return TRUE;
  }
  return TRUE;
}

void CRunThreadPool::Shutdown() {
  CMutexLock once(m_csShutdown);
  for (;;) {
    std::vector<Worker*> workers;
    {
      CMutexLock lock(m_cs);
      m_bShuttingDown = TRUE;
      for (Worker* pWorker : m_idle) ::SetEvent(pWorker->hWake);
      for (const WorkerList* pList : {&m_busy, &m_idle, &m_exited})
        workers.insert(workers.end(), pList->begin(), pList->end());
      if (workers.empty()) {
        m_bShuttingDown = FALSE;
        m_bDrained = true;
        return;
      }
    }
    // Only this function frees workers while shutting down.
    for (Worker* pWorker : workers) ::WaitForSingleObject(pWorker->pThread->m_hThread, INFINITE);
    CMutexLock lock(m_cs);
    for (Worker* pWorker : workers) {
      pWorker->pList->erase(pWorker->pos);
      FreeWorker(pWorker);
    }
  }
}

int CRunThreadPool::GetThreadCount() {
  CMutexLock lock(m_cs);
  int nAlive = static_cast<int>(m_busy.size() + m_idle.size());
  for (Worker* pWorker : m_exited) {
    if (::WaitForSingleObject(pWorker->pThread->m_hThread, 0) != WAIT_OBJECT_0) ++nAlive;
  }
  return nAlive;
}

int CRunThreadPool::GetIdleCount() {
  CMutexLock lock(m_cs);
  return static_cast<int>(m_idle.size());
}

int CRunThreadPool::GetWaitingCount() {
  CMutexLock lock(m_cs);
  return static_cast<int>(m_waiting.size());
}

BOOL CRunThreadPool::WaitForIdle(int nIdle, DWORD nMilliseconds) {
  const ULONGLONG nDeadline = ::GetTickCount64() + nMilliseconds;
  for (;;) {
    {
      CMutexLock lock(m_cs);
      if (static_cast<int>(m_idle.size()) >= nIdle) return TRUE;
      m_evtParked.ResetEvent();
    }
    const ULONGLONG nNow = ::GetTickCount64();
    if (nNow >= nDeadline) return FALSE;
    ::WaitForSingleObject(m_evtParked.m_hObject, static_cast<DWORD>(nDeadline - nNow));
  }
}

namespace {

// This load of the module's pool. Made at the first run; freed as the
// module is unloaded if Fini has ended every thread of it and no run came
// since. Otherwise (the process ends with threads of it alive) it is kept:
// a thread may still reach it.
std::atomic<CRunThreadPool*> g_pPool{nullptr};

struct CPoolAtUnload {
  CPoolAtUnload() = default;
  CPoolAtUnload(const CPoolAtUnload&) = delete;
  CPoolAtUnload& operator=(const CPoolAtUnload&) = delete;
  ~CPoolAtUnload() {
    CRunThreadPool* pPool = g_pPool.load();
    if (pPool == nullptr) return;
    if (!pPool->IsDrained()) {
      ZAZ_KEPT_ON_PURPOSE(pPool);
      return;
    }
    g_pPool.store(nullptr);
    delete pPool;
  }
};

CPoolAtUnload g_poolAtUnload;

}  // namespace

CRunThreadPool& GetRunThreadPool() {
  CRunThreadPool* pPool = g_pPool.load();
  if (pPool != nullptr) return *pPool;
  auto* pNew = new CRunThreadPool();
  if (g_pPool.compare_exchange_strong(pPool, pNew)) return *pNew;
  delete pNew;  // another thread made it first
  return *pPool;
}
