// Makes a module or command name safe as one segment of the command URL.
//
// A name that holds '/', '?', '#' or a control byte would change the
// resource or start a query or fragment; such a name is percent-encoded
// (those bytes and '%' itself, as %XX). The dot segments "." and ".." would
// be resolved away by the client and are encoded too. Any other name,
// inner blanks included, comes back unchanged: the transport's
// canonicalisation deals with blanks.
#ifndef ZAZ_TASK_URLSEGMENT_H_
#define ZAZ_TASK_URLSEGMENT_H_

#include "afx.h"

namespace DORevEdo {

CString EncodeUrlSegment(const CString& strName);

}  // namespace DORevEdo

#endif  // ZAZ_TASK_URLSEGMENT_H_
