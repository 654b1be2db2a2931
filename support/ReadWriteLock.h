// CReadWriteLock: many readers or one writer, writers first.
//
// Once a writer has started WriteLock, no new reader gets in until that
// writer's WriteUnlock; readers already inside finish undisturbed. Take the
// lock only through CReadLockGuard / CWriteLockGuard.
//
// Rules for callers:
//  - the thread that holds the write lock may take it again, or take a read
//    lock, on the same object (its critical section is recursive);
//  - a thread that holds a read lock must not ask for the write lock, nor a
//    second read lock while another thread may be asking for the write lock:
//    both would wait for its own read to end.
#ifndef ZAZ_SUPPORT_READWRITELOCK_H_
#define ZAZ_SUPPORT_READWRITELOCK_H_

#include <windows.h>

#include <atomic>

#include "afx.h"
#include "support/ThreadAnnotations.h"

class ZAZ_CAPABILITY("rwlock") CReadWriteLock {
 public:
  // Throws the platform's exception when a critical section or the event
  // cannot be created.
  CReadWriteLock();
  ~CReadWriteLock();

  CReadWriteLock(const CReadWriteLock&) = delete;
  CReadWriteLock& operator=(const CReadWriteLock&) = delete;

  void ReadLock() ZAZ_ACQUIRE_SHARED();
  void ReadUnlock() ZAZ_RELEASE_SHARED();
  void WriteLock() ZAZ_ACQUIRE();
  void WriteUnlock() ZAZ_RELEASE();

  // Snapshots for diagnostics: the readers inside, and whether a writer
  // waits for them to leave.
  int GetReaderCount() const;
  BOOL IsWriterWaiting() const;

 private:
  // Set in m_nState while a writer is in or waits for the readers to leave.
  static constexpr int kWriterIn = 1 << 30;

  // A bare critical section: this class is itself the annotated lock, and
  // the analysis has no words for its handshake.
  CCriticalSection m_csEntry;  // held by a writer throughout; by a reader that finds one
  // The readers inside, plus kWriterIn: a reader gets in with one exchange
  // on it while no writer is about, so that reading costs no lock round.
  std::atomic<int> m_nState;
  int m_nWriteDepth;      // the holder's own WriteLock calls; under m_csEntry
  CEvent m_evtNoReaders;  // auto-reset: the last reader out wakes the waiting writer
  std::atomic<bool> m_bWriterWaiting;
};

class ZAZ_SCOPED_CAPABILITY CReadLockGuard {
 public:
  explicit CReadLockGuard(CReadWriteLock* pLock) ZAZ_ACQUIRE_SHARED(pLock) : m_pLock(pLock) {
    m_pLock->ReadLock();
  }
  explicit CReadLockGuard(CReadWriteLock& lock) ZAZ_ACQUIRE_SHARED(lock) : m_pLock(&lock) {
    m_pLock->ReadLock();
  }
  ~CReadLockGuard() ZAZ_RELEASE() { m_pLock->ReadUnlock(); }
  CReadLockGuard(const CReadLockGuard&) = delete;
  CReadLockGuard& operator=(const CReadLockGuard&) = delete;

 private:
  CReadWriteLock* m_pLock;
};

class ZAZ_SCOPED_CAPABILITY CWriteLockGuard {
 public:
  explicit CWriteLockGuard(CReadWriteLock* pLock) ZAZ_ACQUIRE(pLock) : m_pLock(pLock) {
    m_pLock->WriteLock();
  }
  explicit CWriteLockGuard(CReadWriteLock& lock) ZAZ_ACQUIRE(lock) : m_pLock(&lock) {
    m_pLock->WriteLock();
  }
  ~CWriteLockGuard() ZAZ_RELEASE() { m_pLock->WriteUnlock(); }
  CWriteLockGuard(const CWriteLockGuard&) = delete;
  CWriteLockGuard& operator=(const CWriteLockGuard&) = delete;

 private:
  CReadWriteLock* m_pLock;
};

#endif  // ZAZ_SUPPORT_READWRITELOCK_H_
