// CEvent: a Win32 event, auto-reset unless bManualReset. Lock waits for it
// (an auto-reset event is reset by the wait that succeeds); Unlock does
// nothing.
#ifndef ZAZ_AFX_AFXEVENT_H_
#define ZAZ_AFX_AFXEVENT_H_

#include "AfxSyncObject.h"

class CEvent : public CSyncObject {
 public:
  // bInitiallyOwn: created signalled. Throws CResourceException when the
  // event cannot be made.
  explicit CEvent(BOOL bInitiallyOwn = FALSE, BOOL bManualReset = FALSE, LPCTSTR lpszName = NULL,
                  LPSECURITY_ATTRIBUTES lpsaAttribute = NULL);

  BOOL SetEvent() { return ::SetEvent(m_hObject); }
  BOOL ResetEvent() { return ::ResetEvent(m_hObject); }
  BOOL Unlock() override { return TRUE; }
};

#endif  // ZAZ_AFX_AFXEVENT_H_
