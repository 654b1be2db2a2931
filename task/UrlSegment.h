// Makes a module or command name safe as one segment of the command URL.
//
// Only what could move the request elsewhere is percent-encoded (%XX): the
// bytes that end a segment ('/', '?', '#'), the backslash that URL
// canonicalisation turns into '/', '%' itself (so that no name makes its
// own escapes), the control bytes, and the dot segments "." and "..",
// which would be resolved away. Everything else (the inner blank, "+&=;,",
// bytes from 0x80 up) is left to canonicalisation, which escapes the blank
// and the high bytes without changing the resource, so an ordinary name
// reaches the server as the plain URL would carry it.
#ifndef ZAZ_TASK_URLSEGMENT_H_
#define ZAZ_TASK_URLSEGMENT_H_

#include "afx.h"

namespace DORevEdo {

CString EncodeUrlSegment(const CString& strName);

}  // namespace DORevEdo

#endif  // ZAZ_TASK_URLSEGMENT_H_
