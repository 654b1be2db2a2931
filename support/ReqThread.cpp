#include "support/ReqThread.h"

#include "support/ReqQueue.h"

CReqThread::CReqThread(IReqThreadRunnable* pRunnable) : m_pRunnable(pRunnable) {}

CReqThread::~CReqThread() { Stop(); }

BOOL CReqThread::Start() {
  return m_thread.Start(&CReqThread::ThreadProc, this, THREAD_PRIORITY_NORMAL);
}

void CReqThread::Stop() { m_thread.Stop(); }

DWORD WINAPI CReqThread::ThreadProc(LPVOID pParam) {
  static_cast<CReqThread*>(pParam)->Loop();
  return 0;
}

void CReqThread::Loop() {
  CReqQueue* pQueue = nullptr;
  try {
    if (FAILED(m_pRunnable->GetReqQueue(&pQueue)) || pQueue == nullptr) return;
    if (FAILED(m_pRunnable->OnReqThreadBegin())) return;
  } catch (CException* e) {
    e->Delete();
    return;
  } catch (...) {
    return;
  }

  const HANDLE handles[2] = {m_thread.GetStopEvent(), pQueue->GetReadyEvent()};
  // Up to an empty queue, then a wait: a Push onto a queue with items left
  // does not signal again. Items queued before the worker began are taken
  // at once. A stop signalled meanwhile wins over the items left.
  for (;;) {
    CObject* pItem = nullptr;
    bool bFailed = false;
    while (!bFailed && !m_thread.IsStopSignalled() && pQueue->Pop(&pItem)) {
      HRESULT hr = S_OK;
      try {
        hr = m_pRunnable->OnRequest(pItem);
      } catch (CException* e) {
        e->Delete();
      } catch (...) {
      }
      delete pItem;
      pItem = nullptr;
      bFailed = FAILED(hr);
    }
    if (bFailed || m_thread.IsStopSignalled()) break;
    const DWORD nWait = ::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    if (nWait != WAIT_OBJECT_0 + 1) break;  // stop, or the wait failed
  }

  try {
    m_pRunnable->OnReqThreadEnd();
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
}
