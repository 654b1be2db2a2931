/*
 * Remembers whether the object is held, so Lock while holding and Unlock while not holding never
 * reach it; a failed Unlock keeps the hold.
 */
#include "AfxSingleLock.h"

#include "AfxException.h"

CSingleLock::CSingleLock(CSyncObject* pObject, BOOL bInitialLock)
    : m_pObject(pObject), m_hObject(pObject != NULL ? pObject->m_hObject : NULL) {
  if (pObject == NULL) AfxThrowInvalidArgException();
  if (bInitialLock) Lock();
}

BOOL CSingleLock::Lock(DWORD dwTimeout) {
  if (!m_bAcquired) m_bAcquired = m_pObject->Lock(dwTimeout);
  return m_bAcquired;
}

BOOL CSingleLock::Unlock() {
  if (m_bAcquired) m_bAcquired = !m_pObject->Unlock();
  return !m_bAcquired;
}
