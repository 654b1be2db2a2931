// CFile over CreateFileA and its companions.
#ifdef _WIN32

#include "AfxFile.h"

namespace {

CString FullPath(LPCTSTR lpszFileName) {
  char buffer[MAX_PATH];
  DWORD n = ::GetFullPathNameA(lpszFileName, sizeof buffer, buffer, NULL);
  // When the buffer is too small, the call returns the size it needs and the buffer holds no
  // usable path, so the name is kept as given.
  if (n == 0 || n >= sizeof buffer) return CString(lpszFileName);
  return CString(buffer, static_cast<int>(n));
}

}  // namespace

BOOL CFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
  if (!BeginOpen(lpszFileName, pError)) return FALSE;

  DWORD access;
  switch (nOpenFlags & 3) {
    case modeRead:
      access = GENERIC_READ;
      break;
    case modeWrite:
      access = GENERIC_WRITE;
      break;
    case modeReadWrite:
      access = GENERIC_READ | GENERIC_WRITE;
      break;
    default:
      // No system call has failed, so m_lOsError keeps the -1 set by BeginOpen.
      if (pError != NULL) pError->m_cause = CFileException::genericException;
      return FALSE;
  }
  DWORD share;
  // The sharing flags are values of one field, not separate bits: shareDenyRead (0x30) contains
  // the bits of shareExclusive and shareDenyWrite. The whole field must be compared. Each case
  // then lists what other openers may still do.
  switch (nOpenFlags & 0x70) {
    case shareDenyWrite:
      share = FILE_SHARE_READ;
      break;
    case shareDenyRead:
      share = FILE_SHARE_WRITE;
      break;
    case shareDenyNone:
      share = FILE_SHARE_READ | FILE_SHARE_WRITE;
      break;
    default:
      share = 0;
      break;  // compatibility and exclusive
  }
  DWORD disposition = OPEN_EXISTING;
  if (nOpenFlags & modeCreate) {
    // OPEN_ALWAYS keeps the contents of an existing file, while CREATE_ALWAYS empties it. Without
    // modeCreate, modeNoTruncate has no effect.
    disposition = (nOpenFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
  }
  // The last member makes the handle inheritable by child processes unless modeNoInherit is given.
  SECURITY_ATTRIBUTES sa = {sizeof sa, NULL, (nOpenFlags & modeNoInherit) == 0};

  HANDLE h =
      ::CreateFileA(lpszFileName, access, share, &sa, disposition, FILE_ATTRIBUTE_NORMAL, NULL);
  if (h == INVALID_HANDLE_VALUE) {
    if (pError != NULL) {
      // GetLastError is read before any other system call can replace its value.
      pError->m_lOsError = static_cast<LONG>(::GetLastError());
      pError->m_cause = CFileException::OsErrorToException(pError->m_lOsError);
    }
    return FALSE;
  }
  m_hFile = h;
  m_strFileName = FullPath(lpszFileName);
  return TRUE;
}

UINT CFile::Read(void* lpBuf, UINT nCount) {
  if (nCount == 0) return 0;
  if (lpBuf == NULL) AfxThrowInvalidArgException();
  DWORD nRead = 0;
  // One call is enough for a disk file. At the end of the file it succeeds with nRead 0, so the
  // end is not an error.
  if (!::ReadFile(m_hFile, lpBuf, nCount, &nRead, NULL)) {
    CFileException::ThrowOsError(static_cast<LONG>(::GetLastError()), m_strFileName);
  }
  return nRead;
}

void CFile::Write(const void* lpBuf, UINT nCount) {
  if (nCount == 0) return;
  if (lpBuf == NULL) AfxThrowInvalidArgException();
  DWORD nWritten = 0;
  if (!::WriteFile(m_hFile, lpBuf, nCount, &nWritten, NULL)) {
    CFileException::ThrowOsError(static_cast<LONG>(::GetLastError()), m_strFileName);
  }
  // WriteFile succeeded, so there is no system code to report and -1 is passed.
  if (nWritten != nCount) AfxThrowFileException(CFileException::diskFull, -1, m_strFileName);
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom) {
  DWORD method;
  switch (nFrom) {
    case begin:
      method = FILE_BEGIN;
      break;
    case current:
      method = FILE_CURRENT;
      break;
    case end:
      method = FILE_END;
      break;
    default:
      AfxThrowInvalidArgException();
  }
  LARGE_INTEGER distance;
  distance.QuadPart = lOff;
  LARGE_INTEGER result;
  // A target before the start, such as Seek(-1, begin), fails with ERROR_NEGATIVE_SEEK, which maps
  // to badSeek.
  if (!::SetFilePointerEx(m_hFile, distance, &result, method)) {
    CFileException::ThrowOsError(static_cast<LONG>(::GetLastError()), m_strFileName);
  }
  return static_cast<ULONGLONG>(result.QuadPart);
}

ULONGLONG CFile::GetLength() const {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(m_hFile, &size)) {
    CFileException::ThrowOsError(static_cast<LONG>(::GetLastError()), m_strFileName);
  }
  return static_cast<ULONGLONG>(size.QuadPart);
}

ULONGLONG CFile::GetPosition() const {
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  LARGE_INTEGER result;
  // A move of zero bytes only reports where the file pointer stands.
  if (!::SetFilePointerEx(m_hFile, zero, &result, FILE_CURRENT)) {
    CFileException::ThrowOsError(static_cast<LONG>(::GetLastError()), m_strFileName);
  }
  return static_cast<ULONGLONG>(result.QuadPart);
}

void CFile::SetLength(ULONGLONG dwNewLen) {
  // SetEndOfFile cuts or extends the file at the current position, so the seek must come first. It
  // also leaves the position at the new end; if SetEndOfFile then fails, the position has still
  // moved.
  Seek(static_cast<LONGLONG>(dwNewLen), begin);
  if (!::SetEndOfFile(m_hFile)) {
    CFileException::ThrowOsError(static_cast<LONG>(::GetLastError()), m_strFileName);
  }
}

void CFile::Flush() {
  if (m_hFile == hFileNull) return;
  // FlushFileBuffers needs a handle with write access; on a file opened with modeRead it fails and
  // this throws.
  if (!::FlushFileBuffers(m_hFile)) {
    CFileException::ThrowOsError(static_cast<LONG>(::GetLastError()), m_strFileName);
  }
}

void CFile::Close() {
  if (m_hFile == hFileNull) return;
  BOOL ok = ::CloseHandle(m_hFile);
  // The error code is taken before the string calls below, which could change it. As the members
  // are reset before the throw, a second Close does nothing.
  DWORD error = ok ? 0 : ::GetLastError();
  m_hFile = hFileNull;
  CString name = m_strFileName;
  m_strFileName.Empty();
  if (!ok) CFileException::ThrowOsError(static_cast<LONG>(error), name);
}

void CFile::Abort() {
  // The result is ignored because the destructor relies on this method not to throw.
  if (m_hFile != hFileNull) ::CloseHandle(m_hFile);
  m_hFile = hFileNull;
  m_strFileName.Empty();
}

void CFile::Remove(LPCTSTR lpszFileName) {
  if (lpszFileName == NULL) AfxThrowInvalidArgException();
  if (!::DeleteFileA(lpszFileName)) {
    CFileException::ThrowOsError(static_cast<LONG>(::GetLastError()), lpszFileName);
  }
}

void CFile::Rename(LPCTSTR lpszOldName, LPCTSTR lpszNewName) {
  if (lpszOldName == NULL || lpszNewName == NULL) AfxThrowInvalidArgException();
  // MoveFileA itself refuses an existing target, so no check is needed first. That failure arrives
  // as accessDenied and carries the old name, not the new one.
  if (!::MoveFileA(lpszOldName, lpszNewName)) {
    CFileException::ThrowOsError(static_cast<LONG>(::GetLastError()), lpszOldName);
  }
}

#endif  // _WIN32
