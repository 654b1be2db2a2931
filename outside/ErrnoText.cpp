/*
 * Turns an errno value into text for a message: strerror supplies the wording, and a short switch
 * adds the symbolic name in brackets, or nothing when the value is not listed.
 */
#include "outside/ErrnoText.h"

#include <cerrno>
#include <cstring>

const char* ErrnoName(int nErrno) {
  switch (nErrno) {
    case ENOSPC:
      return "ENOSPC";
    case EROFS:
      return "EROFS";
    case EACCES:
      return "EACCES";
    case EIO:
      return "EIO";
    case ENOENT:
      return "ENOENT";
    case ENOTDIR:
      return "ENOTDIR";
#if defined(EDQUOT)
    case EDQUOT:
      return "EDQUOT";
#endif
    default:
      return nullptr;
  }
}

std::string DescribeErrno(int nErrno) {
  std::string strText = std::strerror(nErrno);
  if (const char* pszName = ErrnoName(nErrno)) {
    strText += " (";
    strText += pszName;
    strText += ")";
  }
  return strText;
}
