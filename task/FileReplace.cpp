/*
 * Moves and deletes files through Win32 on Windows and the C runtime elsewhere.
 */
#include "task/FileReplace.h"

#include <cstdio>

namespace DORevEdo {

BOOL ReplaceFileWith(const CString& strSource, const CString& strTarget) {
#if defined(_WIN32)
  // Without this flag the move would fail whenever the target already exists.
  return ::MoveFileExA(strSource, strTarget, MOVEFILE_REPLACE_EXISTING) ? TRUE : FALSE;
#else
  // rename(2) replaces the target atomically.
  return std::rename(strSource, strTarget) == 0 ? TRUE : FALSE;
#endif
}

void RemoveFileQuietly(const CString& strPath) {
#if defined(_WIN32)
  ::DeleteFileA(strPath);
#else
  std::remove(strPath);
#endif
}

}  // namespace DORevEdo
