// The exception classes. As in MFC they are thrown as pointers:
//
//   try { AfxThrowOleException(E_FAIL); }
//   catch (CException* e) { e->Delete(); }
//
// Delete() frees an exception made on the heap and leaves alone a static one
// (the out-of-memory exception that could not be allocated).
#ifndef ZAZ_AFX_AFXEXCEPTION_H_
#define ZAZ_AFX_AFXEXCEPTION_H_

#include "AfxObject.h"

class CException : public CObject {
 public:
  explicit CException(BOOL bAutoDelete = TRUE) : m_bAutoDelete(bAutoDelete) {}

  // Frees the exception when it lives on the heap.
  void Delete();

  // Copies a description of at most nMaxError - 1 bytes (plus a zero) into
  // lpszError; returns FALSE when there is no description or no room.
  virtual BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = NULL) const;

  BOOL m_bAutoDelete;

 protected:
  // Helper for GetErrorMessage: copies lpszText, truncating to the buffer.
  static BOOL CopyMessage(LPCTSTR lpszText, LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext);
};

// Exceptions that carry nothing but their kind.
class CSimpleException : public CException {
 public:
  explicit CSimpleException(BOOL bAutoDelete = TRUE) : CException(bAutoDelete) {}
};

class CMemoryException : public CSimpleException {
 public:
  explicit CMemoryException(BOOL bAutoDelete = TRUE) : CSimpleException(bAutoDelete) {}
  BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = NULL) const override;
};

class CInvalidArgException : public CSimpleException {
 public:
  explicit CInvalidArgException(BOOL bAutoDelete = TRUE) : CSimpleException(bAutoDelete) {}
  BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = NULL) const override;
};

class CResourceException : public CSimpleException {
 public:
  explicit CResourceException(BOOL bAutoDelete = TRUE) : CSimpleException(bAutoDelete) {}
  BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = NULL) const override;
};

// An error of the HRESULT kind, held in m_sc.
class COleException : public CException {
 public:
  COleException() : m_sc(S_OK) {}
  explicit COleException(SCODE sc) : m_sc(sc) {}

  // The SCODE of any exception: m_sc for an OLE exception, E_OUTOFMEMORY for
  // an out-of-memory one, E_INVALIDARG for an invalid argument, else E_UNEXPECTED.
  static SCODE Process(const CException* pAnyException);

  BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = NULL) const override;

  SCODE m_sc;
};

// Throws a CMemoryException from the heap, or a static one when the heap
// cannot hold even that.
[[noreturn]] void AFXAPI AfxThrowMemoryException();
[[noreturn]] void AFXAPI AfxThrowOleException(SCODE sc);
[[noreturn]] void AFXAPI AfxThrowInvalidArgException();
[[noreturn]] void AFXAPI AfxThrowResourceException();

#endif  // ZAZ_AFX_AFXEXCEPTION_H_
