#include "support/TimerThread.h"

#include "afx.h"

CTimerThread::CTimerThread(ITimerThreadRunnable* pRunnable, int nPriority)
    : m_nPeriod(1000), m_pRunnable(pRunnable), m_nPriority(nPriority) {}

CTimerThread::~CTimerThread() { Stop(); }

BOOL CTimerThread::Start() { return m_thread.Start(&CTimerThread::ThreadProc, this, m_nPriority); }

void CTimerThread::Stop() { m_thread.Stop(); }

DWORD WINAPI CTimerThread::ThreadProc(LPVOID pParam) {
  static_cast<CTimerThread*>(pParam)->Loop();
  return 0;
}

void CTimerThread::Loop() {
  try {
    if (FAILED(m_pRunnable->OnTimerThreadBegin())) return;
  } catch (CException* e) {
    e->Delete();
    return;
  } catch (...) {
    return;
  }

  const HANDLE hStop = m_thread.GetStopEvent();
  while (::WaitForSingleObject(hStop, m_nPeriod.load()) == WAIT_TIMEOUT) {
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
