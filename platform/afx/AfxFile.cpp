// Platform-neutral part of CFile; the system calls are in AfxFileWin32.cpp
// and AfxFilePosix.cpp.
#include "AfxFile.h"

const HANDLE CFile::hFileNull = INVALID_HANDLE_VALUE;

CFile::CFile() : m_hFile(hFileNull) {}

CFile::CFile(LPCTSTR lpszFileName, UINT nOpenFlags) : m_hFile(hFileNull) {
  CFileException error;
  // If this throws, the destructor does not run, and nothing leaks: a failed Open leaves no handle
  // behind.
  if (!Open(lpszFileName, nOpenFlags, &error)) {
    AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
  }
}

BOOL CFile::BeginOpen(LPCTSTR lpszFileName, CFileException* pError) const {
  if (pError != NULL) {
    pError->m_cause = CFileException::none;
    pError->m_lOsError = -1;
    pError->m_strFileName = lpszFileName;
  }
  // An object that already holds a file reports genericException even when the name is also bad.
  // No system call has run, so m_lOsError stays -1.
  if (m_hFile != hFileNull || lpszFileName == NULL || *lpszFileName == '\0') {
    if (pError != NULL)
      pError->m_cause =
          m_hFile != hFileNull ? CFileException::genericException : CFileException::badPath;
    return FALSE;
  }
  return TRUE;
}

CFile::~CFile() {
  if (m_hFile != hFileNull && m_bCloseOnDelete) Abort();
}

CString CFile::GetFileName() const {
  // Without a separator the index is -1, so Mid(0) returns the whole name. On Windows the
  // rightmost separator wins: "C:\a/b.txt" gives 4, hence "b.txt".
  int slash = m_strFileName.ReverseFind('/');
#ifdef _WIN32
  int backslash = m_strFileName.ReverseFind('\\');
  if (backslash > slash) slash = backslash;
  int colon = m_strFileName.ReverseFind(':');
  if (colon > slash) slash = colon;
#endif
  return m_strFileName.Mid(slash + 1);
}
