/*
 * Calls the runnable on a grid of deadlines: Loop waits on the stop event with the time left as
 * its timeout, so a timeout means a tick is due and any other result ends the loop. Now supplies
 * the time and NextDeadline moves along the grid.
 */
#include "support/TimerThread.h"

#include <algorithm>

#include "afx.h"

CTimerThread::CTimerThread(ITimerThreadRunnable* pRunnable, int nPriority)
    : m_nPeriod(1000), m_pRunnable(pRunnable), m_nPriority(nPriority), m_pfnClock(nullptr) {}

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

CTimerThread::~CTimerThread() { Stop(); }

BOOL CTimerThread::Start() { return m_thread.Start(&CTimerThread::ThreadProc, this, m_nPriority); }

void CTimerThread::Stop() { m_thread.Stop(); }

DWORD WINAPI CTimerThread::ThreadProc(LPVOID pParam) {
  static_cast<CTimerThread*>(pParam)->Loop();
  return 0;
}

void CTimerThread::Loop() {
  // Taken before OnTimerThreadBegin, so the time that call needs counts towards the first period.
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
  ULONGLONG nDeadline = nStart + m_nPeriod.load();
  for (;;) {
    const ULONGLONG nNow = Now();
    const ULONGLONG nLeft = nDeadline > nNow ? nDeadline - nNow : 0;
    // A timeout equal to INFINITE would never expire; a wait cut short by this cap goes round
    // again through the check on nWoken.
    const DWORD nWait = static_cast<DWORD>(std::min<ULONGLONG>(nLeft, INFINITE - 1));
    if (::WaitForSingleObject(hStop, nWait) != WAIT_TIMEOUT) break;
    const ULONGLONG nWoken = Now();
    // A wait can end a little before its deadline on a coarse clock.
    if (nWoken < nDeadline) continue;
    // Set before the tick runs, so a period changed inside OnTimerTick applies from the deadline
    // after this one.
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
