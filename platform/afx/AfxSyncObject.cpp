/*
 * Waits on and closes the handle; an abandoned mutex counts as acquired, since Windows grants
 * ownership.
 */
#include "AfxSyncObject.h"

CSyncObject::~CSyncObject() {
  if (m_hObject != NULL) ::CloseHandle(m_hObject);
}

BOOL CSyncObject::Lock(DWORD dwTimeout) {
  DWORD result = ::WaitForSingleObject(m_hObject, dwTimeout);
  return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}
