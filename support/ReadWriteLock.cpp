#include "support/ReadWriteLock.h"

CReadWriteLock::CReadWriteLock() : m_nState(0), m_nWriteDepth(0), m_bWriterWaiting(false) {}

CReadWriteLock::~CReadWriteLock() = default;

// The lock itself: how it holds and lets go is beyond the analysis.
void CReadWriteLock::ReadLock() ZAZ_NO_THREAD_SAFETY_ANALYSIS {
  int nState = m_nState.load(std::memory_order_relaxed);
  while ((nState & kWriterIn) == 0) {
    if (m_nState.compare_exchange_weak(nState, nState + 1, std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
      return;
    }
  }
  // A writer holds m_csEntry while it writes or waits, so a reader that
  // finds one queues here; the writer itself passes (the section is
  // recursive), and no other writer can come in while this one counts.
  CSingleLock entry(&m_csEntry, TRUE);
  m_nState.fetch_add(1, std::memory_order_acquire);
}

void CReadWriteLock::ReadUnlock() ZAZ_NO_THREAD_SAFETY_ANALYSIS {
  // The last reader out while a writer waits wakes it; a writer that took
  // a read lock of its own may signal itself for nothing, which its wait
  // loop absorbs.
  if (m_nState.fetch_sub(1, std::memory_order_acq_rel) - 1 == kWriterIn) {
    m_evtNoReaders.SetEvent();
  }
}

void CReadWriteLock::WriteLock() ZAZ_NO_THREAD_SAFETY_ANALYSIS {
  m_csEntry.Lock();  // held until WriteUnlock
  if (m_nWriteDepth++ > 0) return;
  // From here no reader gets in; those inside finish.
  if ((m_nState.fetch_or(kWriterIn, std::memory_order_acq_rel) & ~kWriterIn) == 0) return;
  m_bWriterWaiting = true;
  // A signal given before the wait starts stays pending in the event; one
  // left from before is taken for nothing and the count read again.
  while ((m_nState.load(std::memory_order_acquire) & ~kWriterIn) != 0) {
    ::WaitForSingleObject(m_evtNoReaders.m_hObject, INFINITE);
  }
  m_bWriterWaiting = false;
}

void CReadWriteLock::WriteUnlock() ZAZ_NO_THREAD_SAFETY_ANALYSIS {
  if (--m_nWriteDepth == 0) m_nState.fetch_and(~kWriterIn, std::memory_order_release);
  m_csEntry.Unlock();
}

int CReadWriteLock::GetReaderCount() const {
  return m_nState.load(std::memory_order_acquire) & ~kWriterIn;
}

BOOL CReadWriteLock::IsWriterWaiting() const { return m_bWriterWaiting ? TRUE : FALSE; }
