/*
 * Turns operating system error codes into CFileException causes, throws the exceptions and
 * composes their message text. A code enters through ThrowOsError or ThrowErrno, which map it to a
 * cause and keep the raw number beside it, while AfxThrowFileException takes a cause its caller
 * has already chosen. Exceptions are created with new, so handlers catch a pointer.
 * GetErrorMessage builds its text from the cause and the file name alone and leaves the system
 * code out.
 */
#include "AfxFileException.h"

#include <cerrno>
#include <cstdio>

namespace {

// The texts carry no final period because GetErrorMessage adds the punctuation. genericException
// and values outside the enum share the default text.
const char* CauseText(int cause) {
  switch (cause) {
    case CFileException::none:
      return "No error occurred";
    case CFileException::fileNotFound:
      return "The file could not be found";
    case CFileException::badPath:
      return "All or part of the path is invalid";
    case CFileException::tooManyOpenFiles:
      return "Too many files are open";
    case CFileException::accessDenied:
      return "Access to the file was denied";
    case CFileException::invalidFile:
      return "The file handle is invalid";
    case CFileException::removeCurrentDir:
      return "The current directory cannot be removed";
    case CFileException::directoryFull:
      return "The directory is full";
    case CFileException::badSeek:
      return "The file pointer could not be set";
    case CFileException::hardIO:
      return "A hardware error occurred";
    case CFileException::sharingViolation:
      return "A sharing violation occurred";
    case CFileException::lockViolation:
      return "A lock violation occurred";
    case CFileException::diskFull:
      return "The disk is full";
    case CFileException::endOfFile:
      return "The end of the file was reached";
    default:
      return "An unspecified error occurred";
  }
}

}  // namespace

CFileException::CFileException(int cause, LONG lOsError, LPCTSTR lpszFileName)
    : m_cause(cause), m_lOsError(lOsError), m_strFileName(lpszFileName) {}

// The same number means different things on each platform: 5 is ERROR_ACCESS_DENIED on Windows and
// gives accessDenied, but on Linux it is EIO and gives hardIO. Pass only codes from the platform's
// own error source.
int CFileException::OsErrorToException(LONG lOsError) {
#ifdef _WIN32
  switch (lOsError) {
    case NO_ERROR:
      return none;
    case ERROR_FILE_NOT_FOUND:
      return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_FILENAME_EXCED_RANGE:
      return badPath;
    case ERROR_TOO_MANY_OPEN_FILES:
      return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    // The enum has no cause for an existing target, so it shares accessDenied; m_lOsError still
    // tells the two apart.
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return accessDenied;
    case ERROR_INVALID_HANDLE:
      return invalidFile;
    case ERROR_CURRENT_DIRECTORY:
      return removeCurrentDir;
    case ERROR_CANNOT_MAKE:
      return directoryFull;
    case ERROR_SEEK:
    case ERROR_NEGATIVE_SEEK:
      return badSeek;
    case ERROR_CRC:
    case ERROR_GEN_FAILURE:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_NOT_READY:
      return hardIO;
    case ERROR_SHARING_VIOLATION:
      return sharingViolation;
    case ERROR_LOCK_VIOLATION:
      return lockViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return diskFull;
    case ERROR_HANDLE_EOF:
      return endOfFile;
    default:
      return genericException;
  }
#else
  return ErrnoToException(static_cast<int>(lOsError));
#endif
}

int CFileException::ErrnoToException(int nErrno) {
  switch (nErrno) {
    case 0:
      return none;
    case ENOENT:
      return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    // EINVAL counts as a bad path here, so a caller for which it means something else must test
    // for it before calling, as the POSIX Seek does.
    case EINVAL:
      return badPath;
    case EMFILE:
    case ENFILE:
      return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EEXIST:
    case EISDIR:
    case ENOTEMPTY:
      return accessDenied;
    case EBADF:
      return invalidFile;
    case EBUSY:
      return sharingViolation;
    case ESPIPE:
      return badSeek;
    case EIO:
      return hardIO;
    // A file over the size limit, or a used-up quota where the platform defines EDQUOT, is
    // reported like a full disk.
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return diskFull;
    default:
      return genericException;
  }
}

void CFileException::ThrowOsError(LONG lOsError, LPCTSTR lpszFileName) {
  throw new CFileException(OsErrorToException(lOsError), lOsError, lpszFileName);
}

// ThrowErrno(ENOENT, "a.txt") throws fileNotFound with m_lOsError set to ENOENT.
void CFileException::ThrowErrno(int nErrno, LPCTSTR lpszFileName) {
  throw new CFileException(ErrnoToException(nErrno), nErrno, lpszFileName);
}

BOOL CFileException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  CString text;
  if (m_strFileName.IsEmpty()) {
    text.Format("%s.", CauseText(m_cause));
  } else {
    // GetString hands the variadic Format a plain character pointer. A diskFull error on
    // /tmp/a.bin reads "The disk is full: /tmp/a.bin."
    text.Format("%s: %s.", CauseText(m_cause), m_strFileName.GetString());
  }
  return CopyMessage(text, lpszError, nMaxError, pnHelpContext);
}

void AfxThrowFileException(int cause, LONG lOsError, LPCTSTR lpszFileName) {
  throw new CFileException(cause, lOsError, lpszFileName);
}
