// CFileException: a failed file operation, with its cause, the operating
// system's error code (GetLastError on Windows, errno on Linux; -1 when there
// is none) and the file's name.
#ifndef ZAZ_AFX_AFXFILEEXCEPTION_H_
#define ZAZ_AFX_AFXFILEEXCEPTION_H_

#include "AfxException.h"
#include "AfxString.h"

class CFileException : public CException {
 public:
  enum {
    none = 0,
    genericException = 1,
    generic = genericException,
    fileNotFound,
    badPath,
    tooManyOpenFiles,
    accessDenied,
    invalidFile,
    removeCurrentDir,
    directoryFull,
    badSeek,
    hardIO,
    sharingViolation,
    lockViolation,
    diskFull,
    endOfFile,
  };

  explicit CFileException(int cause = none, LONG lOsError = -1, LPCTSTR lpszFileName = NULL);

  // The cause for an operating system error code of this platform.
  static int OsErrorToException(LONG lOsError);
  // The cause for a C runtime errno value.
  static int ErrnoToException(int nErrno);

  [[noreturn]] static void ThrowOsError(LONG lOsError, LPCTSTR lpszFileName = NULL);
  [[noreturn]] static void ThrowErrno(int nErrno, LPCTSTR lpszFileName = NULL);

  BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = NULL) const override;

  int m_cause;
  LONG m_lOsError;
  CString m_strFileName;
};

[[noreturn]] void AFXAPI AfxThrowFileException(int cause, LONG lOsError = -1,
                                               LPCTSTR lpszFileName = NULL);

#endif  // ZAZ_AFX_AFXFILEEXCEPTION_H_
