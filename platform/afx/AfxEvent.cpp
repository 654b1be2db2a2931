/*
 * Creates the Win32 event behind CEvent, throwing when that fails.
 */
#include "AfxEvent.h"

#include "AfxException.h"

CEvent::CEvent(BOOL bInitiallyOwn, BOOL bManualReset, LPCTSTR lpszName,
               LPSECURITY_ATTRIBUTES lpsaAttribute) {
  // CreateEventA takes manual-reset before the initial state, the reverse of this constructor.
  m_hObject = ::CreateEventA(lpsaAttribute, bManualReset, bInitiallyOwn, lpszName);
  if (m_hObject == NULL) AfxThrowResourceException();
}
