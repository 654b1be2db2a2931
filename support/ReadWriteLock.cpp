#include "support/ReadWriteLock.h"

CReadWriteLock::CReadWriteLock() : m_nReaders(0), m_bWriterWaiting(FALSE) {}

CReadWriteLock::~CReadWriteLock() = default;

// The lock itself: how it holds and lets go is beyond the analysis.
void CReadWriteLock::ReadLock() ZAZ_NO_THREAD_SAFETY_ANALYSIS {
  // A writer holds m_csEntry while it writes or waits, so new readers queue here.
  CSingleLock entry(&m_csEntry, TRUE);
  CSingleLock count(&m_csCount, TRUE);
  m_nReaders.fetch_add(1);
}

void CReadWriteLock::ReadUnlock() ZAZ_NO_THREAD_SAFETY_ANALYSIS {
  CSingleLock count(&m_csCount, TRUE);
  if (m_nReaders.fetch_sub(1) == 1 && m_bWriterWaiting) {
    // Clear the flag first: the wake is the writer's, and it consumes the signal.
    m_bWriterWaiting = FALSE;
    m_evtNoReaders.SetEvent();
  }
}

void CReadWriteLock::WriteLock() ZAZ_NO_THREAD_SAFETY_ANALYSIS {
  m_csEntry.Lock();                    // held until WriteUnlock
  if (m_nReaders.load() <= 0) return;  // no reader inside, and none can enter now
  BOOL bWait = FALSE;
  {
    CSingleLock count(&m_csCount, TRUE);
    if (m_nReaders.load() > 0) {
      m_bWriterWaiting = TRUE;
      bWait = TRUE;
    }
  }
  // A signal given before the wait starts stays pending in the event. No
  // loop: with the gate held the count stays 0 once the last reader left.
  if (bWait) ::WaitForSingleObject(m_evtNoReaders.m_hObject, INFINITE);
}

void CReadWriteLock::WriteUnlock() ZAZ_NO_THREAD_SAFETY_ANALYSIS { m_csEntry.Unlock(); }

int CReadWriteLock::GetReaderCount() const {
  CSingleLock count(&m_csCount, TRUE);
  return m_nReaders.load();
}

BOOL CReadWriteLock::IsWriterWaiting() const {
  CSingleLock count(&m_csCount, TRUE);
  return m_bWriterWaiting;
}
