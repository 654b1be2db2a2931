// Turns a name into exactly one segment of a cache file path.
//
// The characters that separate or have a special meaning in a path on either
// platform ('/', '\\', ':', '*', '?', '"', '<', '>', '|', '%') and control
// bytes become %XX (upper-case hex), and so do the names "." and "..", so
// that no name can reach outside its folder. On Windows a trailing dot or
// blank and the device names (CON, NUL, COM1 ...) are encoded as well, since
// the system would otherwise strip them or open a device. Any other name
// comes back unchanged, and an empty name stays empty.
#ifndef ZAZ_TASK_PATHSEGMENT_H_
#define ZAZ_TASK_PATHSEGMENT_H_

#include "afx.h"

namespace DORevEdo {

CString EncodePathSegment(const CString& strName);

}  // namespace DORevEdo

#endif  // ZAZ_TASK_PATHSEGMENT_H_
