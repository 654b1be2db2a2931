// Platform-neutral part of CFile; the system calls are in AfxFileWin32.cpp
// and AfxFilePosix.cpp.
#include "AfxFile.h"

const HANDLE CFile::hFileNull = INVALID_HANDLE_VALUE;

CFile::CFile() : m_hFile(hFileNull) {}

CFile::CFile(LPCTSTR lpszFileName, UINT nOpenFlags) : m_hFile(hFileNull) {
  CFileException error;
  if (!Open(lpszFileName, nOpenFlags, &error)) {
    AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
  }
}

CFile::~CFile() {
  if (m_hFile != hFileNull && m_bCloseOnDelete) Abort();
}

CString CFile::GetFileName() const {
  int slash = m_strFileName.ReverseFind('/');
#ifdef _WIN32
  int backslash = m_strFileName.ReverseFind('\\');
  if (backslash > slash) slash = backslash;
  int colon = m_strFileName.ReverseFind(':');
  if (colon > slash) slash = colon;
#endif
  return m_strFileName.Mid(slash + 1);
}
