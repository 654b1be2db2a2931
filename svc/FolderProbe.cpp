#include "svc/FolderProbe.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>

#include "outside/ErrnoText.h"
#include "task/PathSep.h"

namespace {

BOOL Refuse(CString* pReason, int nErrno) {
  if (pReason != nullptr) *pReason = DescribeErrno(nErrno).c_str();
  return FALSE;
}

}  // namespace

BOOL CanWriteInFolder(const CString& strDir, CString* pReason) {
  if (strDir.IsEmpty()) return Refuse(pReason, ENOENT);
  CString strProbe;
  strProbe.Format("%s" ZAZ_PATH_SEP "ZAZadIve-probe-%lu.tmp", static_cast<LPCSTR>(strDir),
                  static_cast<unsigned long>(GetCurrentProcessId()));
  std::FILE* pFile = std::fopen(strProbe, "wb");
  if (pFile == nullptr) return Refuse(pReason, errno);
  // The byte reaches the disk only at the close, where a full one says so.
  bool bWritten = std::fputc('.', pFile) != EOF;
  int nErrno = bWritten ? 0 : errno;
  if (std::fclose(pFile) != 0 && bWritten) {
    bWritten = false;
    nErrno = errno;
  }
  std::remove(strProbe);
  return bWritten ? TRUE : Refuse(pReason, nErrno);
}
