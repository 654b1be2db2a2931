// Moves a finished file over another in one step, so that a reader sees
// either the old file whole or the new one whole.
#ifndef ZAZ_TASK_FILEREPLACE_H_
#define ZAZ_TASK_FILEREPLACE_H_

#include "afx.h"

namespace DORevEdo {

// Renames strSource to strTarget, replacing strTarget if it exists. Both lie
// in the same folder. FALSE when the system refuses (strSource then stays).
BOOL ReplaceFileWith(const CString& strSource, const CString& strTarget);

// Removes a file, ignoring any failure.
void RemoveFileQuietly(const CString& strPath);

}  // namespace DORevEdo

#endif  // ZAZ_TASK_FILEREPLACE_H_
