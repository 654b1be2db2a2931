/*
 * Probes a folder with a one-byte file, named by process id so that concurrent processes do not
 * collide.
 */
#include "svc/FolderProbe.h"

#include <windows.h>

#include <cstdio>

#include "task/PathSep.h"

BOOL CanWriteInFolder(const CString& strDir) {
  if (strDir.IsEmpty()) return FALSE;
  CString strProbe;
  strProbe.Format("%s" ZAZ_PATH_SEP "ZAZadIve-probe-%lu.tmp", static_cast<LPCSTR>(strDir),
                  static_cast<unsigned long>(GetCurrentProcessId()));
  std::FILE* pFile = std::fopen(strProbe, "wb");
  if (pFile == nullptr) return FALSE;
  const bool bWritten = std::fputc('.', pFile) != EOF;
  // The byte may sit in the buffer until fclose, so a full disk can show only here.
  const bool bClosed = std::fclose(pFile) == 0;
  std::remove(strProbe);
  return bWritten && bClosed ? TRUE : FALSE;
}
