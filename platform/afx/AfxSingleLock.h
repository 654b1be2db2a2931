// CSingleLock: a scoped hold on one synchronisation object. The destructor
// releases what the lock holds; locking an already held lock does not take
// the object a second time.
#ifndef ZAZ_AFX_AFXSINGLELOCK_H_
#define ZAZ_AFX_AFXSINGLELOCK_H_

#include "AfxSyncObject.h"

class CSingleLock {
 public:
  // Throws CInvalidArgException for a null object.
  explicit CSingleLock(CSyncObject* pObject, BOOL bInitialLock = FALSE);
  ~CSingleLock() { Unlock(); }

  CSingleLock(const CSingleLock&) = delete;
  CSingleLock& operator=(const CSingleLock&) = delete;

  // TRUE when the object is held (already, or acquired within dwTimeout ms).
  BOOL Lock(DWORD dwTimeout = INFINITE);
  // TRUE when the lock holds nothing afterwards.
  BOOL Unlock();
  BOOL IsLocked() const { return m_bAcquired; }

 protected:
  CSyncObject* m_pObject;
  HANDLE m_hObject;
  BOOL m_bAcquired = FALSE;
};

#endif  // ZAZ_AFX_AFXSINGLELOCK_H_
