// CFile over POSIX descriptors, kept in m_hFile as the descriptor's value.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "AfxFile.h"

namespace {

// Descriptor 0 is valid and becomes a null HANDLE, so code must test for a closed file with
// hFileNull, not NULL.
int Fd(HANDLE h) { return static_cast<int>(reinterpret_cast<intptr_t>(h)); }
HANDLE FromFd(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd)); }

// Puts the current directory before a relative name without resolving dots: "../a" in /home/u
// gives "/home/u/../a". If getcwd fails, the name is kept as given.
CString FullPath(LPCTSTR lpszFileName) {
  if (lpszFileName[0] == '/') return CString(lpszFileName);
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == NULL) return CString(lpszFileName);
  CString path(cwd);
  // In the root directory cwd already ends in a slash, and a second one must not be added.
  if (path.Right(1) != "/") path += '/';
  return path + lpszFileName;
}

}  // namespace

BOOL CFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
  if (!BeginOpen(lpszFileName, pError)) return FALSE;

  int flags;
  switch (nOpenFlags & 3) {
    case modeRead:
      flags = O_RDONLY;
      break;
    case modeWrite:
      flags = O_WRONLY;
      break;
    case modeReadWrite:
      flags = O_RDWR;
      break;
    default:
      if (pError != NULL) pError->m_cause = CFileException::genericException;
      return FALSE;
  }
  if (nOpenFlags & modeCreate) {
    flags |= O_CREAT;
    if ((nOpenFlags & modeNoTruncate) == 0) flags |= O_TRUNC;
  }
  if (nOpenFlags & modeNoInherit) flags |= O_CLOEXEC;

  int fd;
  // A signal can interrupt open before it finishes; that is no failure, so the call is repeated.
  do {
    fd = ::open(lpszFileName, flags, S_IRUSR | S_IWUSR);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    struct stat st;
    // open accepts a directory for reading, so it is turned away here and reported as
    // accessDenied. errno is set after close, which could otherwise overwrite it.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      fd = -1;
      errno = EISDIR;
    }
  }
  if (fd < 0) {
    if (pError != NULL) {
      pError->m_lOsError = errno;
      pError->m_cause = CFileException::ErrnoToException(errno);
    }
    return FALSE;
  }
  m_hFile = FromFd(fd);
  // The path is resolved at open time, so a later change of directory does not alter what
  // GetFilePath returns.
  m_strFileName = FullPath(lpszFileName);
  return TRUE;
}

UINT CFile::Read(void* lpBuf, UINT nCount) {
  if (nCount == 0) return 0;
  if (lpBuf == NULL) AfxThrowInvalidArgException();
  // Fill the buffer as ReadFile does for a file: short only at the end.
  auto* p = static_cast<char*>(lpBuf);
  UINT total = 0;
  while (total < nCount) {
    // For nCount 10, a read that returns 6 is followed by one for 4 bytes at p + 6. If a later
    // read fails, the exception replaces the count, though the position has already moved.
    ssize_t n = ::read(Fd(m_hFile), p + total, nCount - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      CFileException::ThrowErrno(errno, m_strFileName);
    }
    if (n == 0) break;
    total += static_cast<UINT>(n);
  }
  return total;
}

void CFile::Write(const void* lpBuf, UINT nCount) {
  if (nCount == 0) return;
  if (lpBuf == NULL) AfxThrowInvalidArgException();
  const auto* p = static_cast<const char*>(lpBuf);
  UINT total = 0;
  while (total < nCount) {
    ssize_t n = ::write(Fd(m_hFile), p + total, nCount - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      CFileException::ThrowErrno(errno, m_strFileName);
    }
    // A write that makes no progress would loop forever, so it ends as diskFull, with -1 because
    // errno holds no reason.
    if (n == 0) AfxThrowFileException(CFileException::diskFull, -1, m_strFileName);
    total += static_cast<UINT>(n);
  }
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom) {
  int whence;
  switch (nFrom) {
    case begin:
      whence = SEEK_SET;
      break;
    case current:
      whence = SEEK_CUR;
      break;
    case end:
      whence = SEEK_END;
      break;
    default:
      AfxThrowInvalidArgException();
  }
  // Seek(-4, end) on a 10-byte file returns 6. A target past the end is allowed and does not
  // change the length.
  off_t pos = ::lseek(Fd(m_hFile), static_cast<off_t>(lOff), whence);
  // ErrnoToException would turn EINVAL into badPath, so it is caught before the general mapping.
  if (pos < 0) {
    // A negative target is a bad seek, as on Windows.
    if (errno == EINVAL) AfxThrowFileException(CFileException::badSeek, errno, m_strFileName);
    CFileException::ThrowErrno(errno, m_strFileName);
  }
  return static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetLength() const {
  struct stat st;
  if (::fstat(Fd(m_hFile), &st) != 0) CFileException::ThrowErrno(errno, m_strFileName);
  return static_cast<ULONGLONG>(st.st_size);
}

ULONGLONG CFile::GetPosition() const {
  // Moving by zero from the current place reports the position without changing it.
  off_t pos = ::lseek(Fd(m_hFile), 0, SEEK_CUR);
  if (pos < 0) CFileException::ThrowErrno(errno, m_strFileName);
  return static_cast<ULONGLONG>(pos);
}

void CFile::SetLength(ULONGLONG dwNewLen) {
  // off_t is signed, so a larger length would turn negative in the cast below.
  if (dwNewLen > static_cast<ULONGLONG>(LLONG_MAX)) AfxThrowInvalidArgException();
  int rc;
  do {
    rc = ::ftruncate(Fd(m_hFile), static_cast<off_t>(dwNewLen));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) CFileException::ThrowErrno(errno, m_strFileName);
  // ftruncate leaves the file position alone, so it is moved to the new end here.
  Seek(static_cast<LONGLONG>(dwNewLen), begin);
}

void CFile::Flush() {
  if (m_hFile == hFileNull) return;
  // fsync gives EINVAL for descriptors that cannot be synchronized, such as pipes; there is
  // nothing to push, so it is ignored.
  if (::fsync(Fd(m_hFile)) != 0 && errno != EINVAL) {
    CFileException::ThrowErrno(errno, m_strFileName);
  }
}

void CFile::Close() {
  if (m_hFile == hFileNull) return;
  // The descriptor is gone after close() whatever it returns: never retry.
  int rc = ::close(Fd(m_hFile));
  // errno is saved before the string calls can change it. The handle and name are cleared before
  // any throw, so the object can be opened again even after a failed close; the copied name serves
  // the exception.
  int error = errno;
  m_hFile = hFileNull;
  CString name = m_strFileName;
  m_strFileName.Empty();
  if (rc != 0 && error != EINTR) CFileException::ThrowErrno(error, name);
}

void CFile::Abort() {
  if (m_hFile != hFileNull) ::close(Fd(m_hFile));
  m_hFile = hFileNull;
  m_strFileName.Empty();
}

void CFile::Remove(LPCTSTR lpszFileName) {
  if (lpszFileName == NULL) AfxThrowInvalidArgException();
  if (::unlink(lpszFileName) != 0) CFileException::ThrowErrno(errno, lpszFileName);
}

void CFile::Rename(LPCTSTR lpszOldName, LPCTSTR lpszNewName) {
  if (lpszOldName == NULL || lpszNewName == NULL) AfxThrowInvalidArgException();
  // Refuse to replace an existing file, as MoveFile does; file systems
  // that cannot refuse atomically get a check first.
  if (::renameat2(AT_FDCWD, lpszOldName, AT_FDCWD, lpszNewName, RENAME_NOREPLACE) == 0) return;
  // EINVAL and ENOSYS mean that the file system or kernel lacks the no-replace flag, and only they
  // lead to the fallback. An existing target gives EEXIST and throws here.
  if (errno != EINVAL && errno != ENOSYS) CFileException::ThrowErrno(errno, lpszOldName);
  struct stat st;
  // lstat does not follow links, so even a dangling symbolic link counts as an existing target.
  if (::lstat(lpszNewName, &st) == 0) CFileException::ThrowErrno(EEXIST, lpszOldName);
  if (::rename(lpszOldName, lpszNewName) != 0) CFileException::ThrowErrno(errno, lpszOldName);
}

#endif  // !_WIN32
