// Makes a module or command name safe as one segment of the command URL.
//
// Only what could move the request elsewhere is percent-encoded (%XX): the
// bytes that end a segment ('/', '?', '#'), the backslash that URL
// canonicalisation turns into '/', '%' itself (so that no name makes its
// own escapes), the control bytes and those from 0x80 up (which not every
// canonicalisation escapes before they reach the request line), and the
// dot segments "." and "..", which would be resolved away. The rest (the
// inner blank, "+=;,") is left to canonicalisation, which escapes the
// blank without changing the resource, so an ordinary name reaches the
// server as the plain URL carries it.
#ifndef ZAZ_TASK_URLSEGMENT_H_
#define ZAZ_TASK_URLSEGMENT_H_

#include "afx.h"

namespace DORevEdo {

CString EncodeUrlSegment(const CString& strName);

}  // namespace DORevEdo

#endif  // ZAZ_TASK_URLSEGMENT_H_
