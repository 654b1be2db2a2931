// CSyncObject: the base of the synchronisation objects, over a Win32
// handle that it owns (none for a critical section).
#ifndef ZAZ_AFX_AFXSYNCOBJECT_H_
#define ZAZ_AFX_AFXSYNCOBJECT_H_

#include "AfxObject.h"

class CSyncObject : public CObject {
 public:
  // Closes m_hObject.
  ~CSyncObject() override;

  // Waits for the object; TRUE when it was acquired within dwTimeout ms.
  virtual BOOL Lock(DWORD dwTimeout = INFINITE);
  virtual BOOL Unlock() = 0;

  operator HANDLE() const { return m_hObject; }  // NOLINT(google-explicit-constructor)

  HANDLE m_hObject = NULL;

 protected:
  CSyncObject() = default;
};

#endif  // ZAZ_AFX_AFXSYNCOBJECT_H_
