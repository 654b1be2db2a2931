#include "transport/ClosingHandles.h"

#include "transport/KeptOnPurpose.h"

CClosingHandles g_closingHandles;

CClosingHandles::CClosingHandles()
    : m_nInCallback(0), m_bDetached(FALSE), m_nIdleWaiters(0), m_evtIdle(FALSE, TRUE) {}

CClosingHandles::~CClosingHandles() {
  // Handles still closing as the process or the module ends: WinInet may
  // yet write into their blocks, so they are kept.
  CMutexLock lock(m_cs);
  for (const auto& entry : m_handles) ZAZ_KEPT_ON_PURPOSE(entry.second);
}

void CClosingHandles::WakeIfIdle() {
  if (m_nIdleWaiters > 0 && IsIdle()) m_evtIdle.SetEvent();
}

void CClosingHandles::Add(HINTERNET h, CRequestBlock* pBlock) {
  CMutexLock lock(m_cs);
  m_handles.emplace(h, pBlock);
  WakeIfIdle();
}

void CClosingHandles::Abandon(HINTERNET h) { Closed(h); }

BOOL CClosingHandles::Closed(HINTERNET h) {
  CRequestBlock* pBlock = nullptr;
  {
    CMutexLock lock(m_cs);
    // The oldest entry first: WinInet hands a value out again only after
    // the HANDLE_CLOSING of the handle that had it.
    auto it = m_handles.find(h);
    if (it == m_handles.end()) return FALSE;
    pBlock = it->second;
    m_handles.erase(it);
    WakeIfIdle();
  }
  delete pBlock;
  return TRUE;
}

void CClosingHandles::EnterCallback() {
  CMutexLock lock(m_cs);
  ++m_nInCallback;
  WakeIfIdle();
}

void CClosingHandles::LeaveCallback() {
  CMutexLock lock(m_cs);
  --m_nInCallback;
  WakeIfIdle();
}

BOOL CClosingHandles::WaitIdle(DWORD nMilliseconds) {
  const ULONGLONG nDeadline = ::GetTickCount64() + nMilliseconds;
  for (;;) {
    {
      CMutexLock lock(m_cs);
      if (IsIdle()) return TRUE;
      // Reset under the lock: a wake given after it stays in the event.
      ++m_nIdleWaiters;
      m_evtIdle.ResetEvent();
    }
    DWORD nWait = INFINITE;
    if (nMilliseconds != INFINITE) {
      const ULONGLONG nNow = ::GetTickCount64();
      nWait = nNow < nDeadline ? static_cast<DWORD>(nDeadline - nNow) : 0;
    }
    const DWORD nResult = ::WaitForSingleObject(m_evtIdle, nWait);
    {
      CMutexLock lock(m_cs);
      --m_nIdleWaiters;
      if (IsIdle()) return TRUE;
    }
    // Out of time; else busy again before this thread looked, and the
    // wait goes on for what is left of it.
    if (nResult != WAIT_OBJECT_0) return FALSE;
  }
}

int CClosingHandles::GetClosingCount() {
  CMutexLock lock(m_cs);
  return static_cast<int>(m_handles.size());
}

void CClosingHandles::Detach() {
  CMutexLock lock(m_cs);
  m_bDetached = TRUE;
}

void CClosingHandles::Attach() {
  CMutexLock lock(m_cs);
  m_bDetached = FALSE;
}

BOOL CClosingHandles::IsDetached() {
  CMutexLock lock(m_cs);
  return m_bDetached;
}

void CClosingHandles::KeepForever(CRequestBlock* pBlock) {
  if (pBlock == nullptr) return;
  // WinInet may write into it at any time later, also after the module is
  // unloaded and this list gone: it is never freed, and not a leak.
  ZAZ_KEPT_ON_PURPOSE(pBlock);
  CMutexLock lock(m_cs);
  m_kept.push_back(pBlock);
}
