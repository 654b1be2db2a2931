#include "support/ThreadControl.h"

CThreadControl::CThreadControl() : m_hThread(nullptr) {}

CThreadControl::~CThreadControl() { Stop(); }

BOOL CThreadControl::Start(LPTHREAD_START_ROUTINE pfnProc, LPVOID pParam, int nPriority) {
  if (m_hThread != nullptr) return TRUE;
  DWORD nThreadId = 0;
  HANDLE hThread = ::CreateThread(nullptr, 0, pfnProc, pParam, CREATE_SUSPENDED, &nThreadId);
  if (hThread == nullptr) return FALSE;
  if (nPriority != THREAD_PRIORITY_NORMAL) ::SetThreadPriority(hThread, nPriority);
  m_hThread = hThread;
  m_bStopSignalled = false;
  m_evtStop.ResetEvent();
  ::ResumeThread(hThread);
  return TRUE;
}

void CThreadControl::SignalStop() {
  m_bStopSignalled = true;
  m_evtStop.SetEvent();
}

void CThreadControl::Stop(DWORD nWaitMs) {
  if (m_hThread == nullptr) return;
  m_bStopSignalled = true;
  m_evtStop.SetEvent();
  if (::WaitForSingleObject(m_hThread, nWaitMs) != WAIT_OBJECT_0) {
#if defined(_WIN32)
    DWORD nExit = 0;
    if (::GetExitCodeThread(m_hThread, &nExit) && nExit == STILL_ACTIVE) {
      ::TerminateThread(m_hThread, static_cast<DWORD>(-1));
      ::WaitForSingleObject(m_hThread, INFINITE);  // termination is asynchronous
    }
#else
    ::WaitForSingleObject(m_hThread, INFINITE);
#endif
  }
  ::CloseHandle(m_hThread);
  m_hThread = nullptr;
}
