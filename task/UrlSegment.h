// Makes a module or command name safe as one segment of the command URL.
//
// Every byte but the letters, the digits, "-._~" and the inner blank is
// percent-encoded (%XX). That covers the bytes that end a segment ('/',
// '?', '#'), the ones that URL canonicalisation rewrites ('\' becomes '/',
// control and high bytes are escaped, "%2e" may be read as '.') and '%'
// itself, so no name can reach another resource or make its own escapes.
// The dot segments "." and ".." would be resolved away and are encoded
// too. Blanks stay: canonicalisation escapes them without changing the
// resource.
#ifndef ZAZ_TASK_URLSEGMENT_H_
#define ZAZ_TASK_URLSEGMENT_H_

#include "afx.h"

namespace DORevEdo {

CString EncodeUrlSegment(const CString& strName);

}  // namespace DORevEdo

#endif  // ZAZ_TASK_URLSEGMENT_H_
