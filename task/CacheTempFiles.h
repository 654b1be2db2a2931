// The temporary files through which cache files are written: their names,
// and the removal of those that a writer left behind (a crash or a kill
// between the write and the rename).
#ifndef ZAZ_TASK_CACHETEMPFILES_H_
#define ZAZ_TASK_CACHETEMPFILES_H_

#include "afx.h"

namespace DORevEdo {

// A temporary name beside strPath that no cache file can have: encoded
// names hold '%' only before two hex digits. It names this process.
CString TempPathFor(const CString& strPath);

// TRUE for a name that TempPathFor gives (the file name alone); *pnProcess
// is then the process it names.
BOOL ParseTempName(const char* pszName, unsigned long* pnProcess);

// Removes the temporary files in strDir that no writer is working on: those
// of this process (the caller holds the process's write lock, so none of
// them is open) and those of processes that no longer run. Nothing else in
// the folder is touched.
void RemoveStaleTempFiles(const CString& strDir);

}  // namespace DORevEdo

#endif  // ZAZ_TASK_CACHETEMPFILES_H_
