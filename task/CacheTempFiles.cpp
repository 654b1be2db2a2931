/*
 * Builds the names of temporary files and sweeps a folder for leftovers. TempPathFor writes the
 * process id and a serial into the name and ParseTempName reads the id back, so a change to the
 * format must be made in both. RemoveStaleTempFiles lists the folder first, then deletes the names
 * that parse and whose process is this one or has ended.
 */
#include "task/CacheTempFiles.h"

#include <atomic>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#include <signal.h>

#include <cerrno>
#endif

#include "task/FileReplace.h"
#include "task/PathSep.h"

namespace DORevEdo {

namespace {

const char kTempMark[] = "%tmp-";

// Reads one or more decimal digits at p; the position after them, or null.
const char* ReadNumber(const char* p, unsigned long* pnValue) {
  if (*p < '0' || *p > '9') return nullptr;
  unsigned long n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (n > 0xFFFFFFFFul / 10) return nullptr;  // no name of ours is this long
    n = n * 10 + static_cast<unsigned long>(*p - '0');
  }
  *pnValue = n;
  return p;
}

BOOL IsProcessRunning(unsigned long nProcess) {
#if defined(_WIN32)
  const HANDLE hProcess = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(nProcess));
  // Refused for a process that runs under another user: it runs.
  if (hProcess == NULL) return ::GetLastError() == ERROR_ACCESS_DENIED;
  // A process handle is signalled once the process ends, so a wait of zero that times out means it
  // is still running.
  const BOOL bRunning = ::WaitForSingleObject(hProcess, 0) == WAIT_TIMEOUT;
  ::CloseHandle(hProcess);
  return bRunning;
#else
  // kill takes 0 and negative ids for process groups, and a larger number could turn negative in
  // pid_t.
  if (nProcess == 0 || nProcess > 0x7FFFFFFFul) return FALSE;
  // Signal 0 delivers nothing and only tests for existence; EPERM means the process exists under
  // another user.
  return ::kill(static_cast<pid_t>(nProcess), 0) == 0 || errno == EPERM;
#endif
}

// The names of the plain files in strDir.
std::vector<CString> FileNamesIn(const CString& strDir) {
  std::vector<CString> names;
#if defined(_WIN32)
  WIN32_FIND_DATAA data;
  const HANDLE hFind = ::FindFirstFileA(strDir + ZAZ_PATH_SEP "*", &data);
  if (hFind == INVALID_HANDLE_VALUE) return names;
  do {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(data.cFileName);
  } while (::FindNextFileA(hFind, &data));
  ::FindClose(hFind);
#else
  DIR* pDir = ::opendir(strDir);
  if (pDir == nullptr) return names;
  while (const dirent* pEntry = ::readdir(pDir)) {
    // Some file systems give no entry type, so unknown entries are kept and the caller's name
    // check decides.
    if (pEntry->d_type == DT_REG || pEntry->d_type == DT_UNKNOWN) names.push_back(pEntry->d_name);
  }
  ::closedir(pDir);
#endif
  return names;
}

}  // namespace

CString TempPathFor(const CString& strPath) {
  static std::atomic<unsigned> s_nCounter(0);
  CString strTemp;
  // For path "a", process 12 and the first call this gives "a%tmp-12-1".
  strTemp.Format("%s%s%lu-%u", static_cast<LPCSTR>(strPath), kTempMark,
                 static_cast<unsigned long>(GetCurrentProcessId()), ++s_nCounter);
  return strTemp;
}

BOOL ParseTempName(const char* pszName, unsigned long* pnProcess) {
  // The cache file's name, the mark, the process, '-', the serial, nothing more.
  const char* pMark = std::strstr(pszName, kTempMark);
  if (pMark == nullptr || pMark == pszName) return FALSE;
  unsigned long nProcess = 0;
  unsigned long nSerial = 0;
  const char* p = ReadNumber(pMark + std::strlen(kTempMark), &nProcess);
  if (p == nullptr || *p != '-') return FALSE;
  p = ReadNumber(p + 1, &nSerial);
  if (p == nullptr || *p != '\0') return FALSE;
  *pnProcess = nProcess;
  return TRUE;
}

void RemoveStaleTempFiles(const CString& strDir) {
  const unsigned long nSelf = static_cast<unsigned long>(GetCurrentProcessId());
  for (const CString& strName : FileNamesIn(strDir)) {
    unsigned long nProcess = 0;
    if (!ParseTempName(strName, &nProcess)) continue;
    // A leftover whose id now belongs to another running process stays until a later sweep.
    if (nProcess != nSelf && IsProcessRunning(nProcess)) continue;  // maybe still writing
    RemoveFileQuietly(strDir + ZAZ_PATH_SEP + strName);
  }
}

}  // namespace DORevEdo
