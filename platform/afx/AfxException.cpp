/*
 * Builds, describes and frees the exceptions that the layer throws by pointer. The AfxThrow
 * functions allocate the object, and the catcher ends its life with Delete(). Each GetErrorMessage
 * override chooses a text and leaves the copying to CopyMessage.
 */
#include "AfxException.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

void CException::Delete() {
  // The object may be gone after this, so the caller must not touch it again.
  if (m_bAutoDelete) delete this;
}

BOOL CException::CopyMessage(LPCTSTR lpszText, LPTSTR lpszError, UINT nMaxError,
                             UINT* pnHelpContext) {
  if (pnHelpContext != NULL) *pnHelpContext = 0;
  // Without a buffer the help context has still been cleared.
  if (lpszError == NULL || nMaxError == 0) return FALSE;
  size_t n = std::strlen(lpszText);
  // Keeps one byte for the zero: with nMaxError 5, "Invalid argument." becomes "Inva".
  if (n > nMaxError - 1) n = nMaxError - 1;
  std::memcpy(lpszError, lpszText, n);
  lpszError[n] = '\0';
  return TRUE;
}

BOOL CException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  // Copying an empty text leaves the caller a valid empty string even though the result is FALSE.
  CopyMessage("", lpszError, nMaxError, pnHelpContext);
  return FALSE;
}

BOOL CMemoryException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError,
                                       UINT* pnHelpContext) const {
  return CopyMessage("Out of memory.", lpszError, nMaxError, pnHelpContext);
}

BOOL CInvalidArgException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError,
                                           UINT* pnHelpContext) const {
  return CopyMessage("Invalid argument.", lpszError, nMaxError, pnHelpContext);
}

BOOL CResourceException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError,
                                         UINT* pnHelpContext) const {
  return CopyMessage("A required resource was unavailable.", lpszError, nMaxError, pnHelpContext);
}

SCODE COleException::Process(const CException* pAnyException) {
  // A null pointer fails all three casts and gives E_UNEXPECTED.
  if (const auto* ole = dynamic_cast<const COleException*>(pAnyException)) return ole->m_sc;
  if (dynamic_cast<const CMemoryException*>(pAnyException) != nullptr) return E_OUTOFMEMORY;
  if (dynamic_cast<const CInvalidArgException*>(pAnyException) != nullptr) return E_INVALIDARG;
  return E_UNEXPECTED;
}

BOOL COleException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  char text[48];
  // SCODE is signed; going through uint32_t prevents sign extension where long has 64 bits, so
  // E_FAIL prints as 0x80004005.
  std::snprintf(text, sizeof text, "OLE error 0x%08lX.",
                static_cast<unsigned long>(static_cast<uint32_t>(m_sc)));
  return CopyMessage(text, lpszError, nMaxError, pnHelpContext);
}

void AfxThrowMemoryException() {
  // Allocating may be what just failed: fall back to an object that is
  // never freed.
  static CMemoryException s_fallback(FALSE);
  // Plain new would throw std::bad_alloc here instead of returning null, and the fallback would
  // not be reached.
  CMemoryException* e = new (std::nothrow) CMemoryException();
  // The fallback was built with FALSE, so Delete() leaves it alone and it can be thrown again.
  throw e != nullptr ? e : &s_fallback;
}

void AfxThrowOleException(SCODE sc) { throw new COleException(sc); }

void AfxThrowInvalidArgException() { throw new CInvalidArgException(); }

void AfxThrowResourceException() { throw new CResourceException(); }
