// Whether the library can keep files in a folder.
#ifndef ZAZ_SVC_FOLDERPROBE_H_
#define ZAZ_SVC_FOLDERPROBE_H_

#include "afx.h"

// TRUE when strDir is a folder in which a file can be made: one is created
// and removed again, since neither the folder's mode nor its attributes
// tell for sure (a read-only file system, an access list).
// pReason, when given, gets why not: the runtime's error text and name.
BOOL CanWriteInFolder(const CString& strDir, CString* pReason = nullptr);

#endif  // ZAZ_SVC_FOLDERPROBE_H_
