// CCriticalSection: a recursive lock over a Win32 critical section. The
// owning thread may lock it again; it must unlock it as many times.
#ifndef ZAZ_AFX_AFXCRITICALSECTION_H_
#define ZAZ_AFX_AFXCRITICALSECTION_H_

#include "AfxSyncObject.h"

class CCriticalSection : public CSyncObject {
 public:
  CCriticalSection() { ::InitializeCriticalSection(&m_sect); }
  ~CCriticalSection() override { ::DeleteCriticalSection(&m_sect); }

  BOOL Lock() {
    ::EnterCriticalSection(&m_sect);
    return TRUE;
  }
  // A critical section has no time-out: this waits as long as it takes.
  BOOL Lock(DWORD dwTimeout) override {
    (void)dwTimeout;
    return Lock();
  }
  BOOL Unlock() override {
    ::LeaveCriticalSection(&m_sect);
    return TRUE;
  }

  operator CRITICAL_SECTION*() { return &m_sect; }  // NOLINT(google-explicit-constructor)

  CRITICAL_SECTION m_sect;
};

#endif  // ZAZ_AFX_AFXCRITICALSECTION_H_
