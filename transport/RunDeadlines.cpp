#include "transport/RunDeadlines.h"

#include <algorithm>
#include <vector>

#include "afx.h"
#include "outside/WZLog.h"

CRunDeadlines::CRunDeadlines(CRunExecutor* pExecutor)
    : m_pExecutor(pExecutor), m_hWake(::CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

CRunDeadlines::~CRunDeadlines() {
  Shutdown();
  if (m_hWake != NULL) ::CloseHandle(m_hWake);
}

void CRunDeadlines::Set(IRunTurn* pRun, ULONGLONG nDeadline) {
  CMutexLock lock(m_cs);
  m_heap.Set(pRun, nDeadline);
  m_bDrained = false;
  if (!m_thread.joinable() && !m_bStopping && m_hWake != NULL) {
    try {
      m_thread = std::thread([this] { Serve(); });
    } catch (...) {
      g_Log(CWZLog::LVL_ERROR).Write("no thread for the run deadlines");
    }
  }
  if (nDeadline < m_nWakeAt && m_hWake != NULL) ::SetEvent(m_hWake);
}

void CRunDeadlines::Remove(IRunTurn* pRun) {
  CMutexLock lock(m_cs);
  m_heap.Remove(pRun);
}

void CRunDeadlines::Serve() {
  for (;;) {
    DWORD nWait = INFINITE;
    {
      CMutexLock lock(m_cs);
      if (m_bStopping) return;
      const ULONGLONG nNow = ::GetTickCount64();
      // Posted under the lock, so that a Remove that returns has seen the
      // post, or keeps it from happening.
      while (void* pKey = m_heap.PopDue(nNow)) m_pExecutor->Post(static_cast<IRunTurn*>(pKey));
      m_nWakeAt = m_heap.Earliest();
      if (m_nWakeAt != CDeadlineHeap::kNone)
        nWait = static_cast<DWORD>(std::min<ULONGLONG>(m_nWakeAt - nNow, INFINITE - 1));
    }
    ::WaitForSingleObject(m_hWake, nWait);
  }
}

void CRunDeadlines::Shutdown() {
  CMutexLock once(m_csShutdown);
  std::thread thread;
  {
    CMutexLock lock(m_cs);
    m_bStopping = true;
    thread.swap(m_thread);
    if (m_hWake != NULL) ::SetEvent(m_hWake);
  }
  if (thread.joinable()) thread.join();
  CMutexLock lock(m_cs);
  m_heap.Clear();
  m_nWakeAt = CDeadlineHeap::kNone;
  m_bStopping = false;
  m_bDrained = true;
}

size_t CRunDeadlines::GetWaitingCount() {
  CMutexLock lock(m_cs);
  return m_heap.Size();
}

bool CRunDeadlines::IsRunning() {
  CMutexLock lock(m_cs);
  return m_thread.joinable();
}
