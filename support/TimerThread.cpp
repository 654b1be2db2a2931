#include "support/TimerThread.h"

#include <algorithm>

#include "afx.h"

CTimerThread::CTimerThread(ITimerThreadRunnable* pRunnable, int nPriority)
    : m_nPeriod(1000),
      m_pRunnable(pRunnable),
      m_nPriority(nPriority),
      m_pfnClock(nullptr),
      m_nWakeBy(kNoDeadline),
      m_hWake(::CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

ULONGLONG CTimerThread::Now() const {
  const Clock pfn = m_pfnClock.load();
  return pfn != nullptr ? pfn() : GetTickCount64();
}

// With a period of 1000 and a deadline of 5000, waking at 5400 gives 6000; waking at 7300 first
// moves the deadline to 7000 and gives 8000.
ULONGLONG CTimerThread::NextDeadline(ULONGLONG nDeadline, ULONGLONG nNow) const {
  // A period of 0 counts as 1, which keeps the division below valid.
  const ULONGLONG nPeriod = std::max<UINT>(m_nPeriod.load(), 1);
  // The first deadline of the grid after now: ticks missed are not made up.
  if (nNow >= nDeadline + nPeriod) nDeadline += (nNow - nDeadline) / nPeriod * nPeriod;
  return nDeadline + nPeriod;
}

CTimerThread::~CTimerThread() {
  Stop();
  if (m_hWake != NULL) ::CloseHandle(m_hWake);
}

BOOL CTimerThread::LowerWake(ULONGLONG nDeadline) {
  ULONGLONG nCurrent = m_nWakeBy.load();
  while (nDeadline < nCurrent) {
    if (m_nWakeBy.compare_exchange_weak(nCurrent, nDeadline)) return TRUE;
  }
  return FALSE;
}

void CTimerThread::WakeBy(ULONGLONG nDeadline) {
  // Only an earlier deadline changes the thread's wait.
  if (LowerWake(nDeadline) && m_hWake != NULL) ::SetEvent(m_hWake);
}

void CTimerThread::RunDeadline(ULONGLONG nNow) {
  if (m_nWakeBy.load() > nNow) return;
  // Taken before the call, so that a WakeBy during it is kept.
  m_nWakeBy = kNoDeadline;
  ULONGLONG nNext = kNoDeadline;
  try {
    nNext = m_pRunnable->OnTimerDeadline(nNow);
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
  LowerWake(nNext);
}

BOOL CTimerThread::Start() { return m_thread.Start(&CTimerThread::ThreadProc, this, m_nPriority); }

void CTimerThread::Stop() { m_thread.Stop(); }

DWORD WINAPI CTimerThread::ThreadProc(LPVOID pParam) {
  static_cast<CTimerThread*>(pParam)->Loop();
  return 0;
}

void CTimerThread::Loop() {
  const ULONGLONG nStart = Now();
  try {
    if (FAILED(m_pRunnable->OnTimerThreadBegin())) return;
  } catch (CException* e) {
    e->Delete();
    return;
  } catch (...) {
    return;
  }

  const HANDLE hStop = m_thread.GetStopEvent();
  const HANDLE handles[2] = {hStop, m_hWake};
  const DWORD nHandles = m_hWake != NULL ? 2 : 1;
  ULONGLONG nDeadline = nStart + m_nPeriod.load();
  for (;;) {
    const ULONGLONG nNow = Now();
    const ULONGLONG nUntil = std::min(nDeadline, m_nWakeBy.load());
    const ULONGLONG nLeft = nUntil > nNow ? nUntil - nNow : 0;
    const DWORD nWait = static_cast<DWORD>(std::min<ULONGLONG>(nLeft, INFINITE - 1));
    const DWORD nWaited = ::WaitForMultipleObjects(nHandles, handles, FALSE, nWait);
    if (nWaited != WAIT_TIMEOUT && nWaited != WAIT_OBJECT_0 + 1) break;
    const ULONGLONG nWoken = Now();
    RunDeadline(nWoken);
    // A wait can end a little before its deadline on a coarse clock.
    if (nWoken < nDeadline) continue;
    nDeadline = NextDeadline(nDeadline, nWoken);
    HRESULT hr = S_OK;
    try {
      hr = m_pRunnable->OnTimerTick();
    } catch (CException* e) {
      e->Delete();
    } catch (...) {
    }
    if (FAILED(hr)) break;
  }

  try {
    m_pRunnable->OnTimerThreadEnd();
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
}
