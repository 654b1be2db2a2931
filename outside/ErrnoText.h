// The text of a C runtime error with its symbolic name where it is one a
// file write meets, "No space left on device (ENOSPC)", so that a reader
// can search for it whatever the language of the text.
#ifndef ZAZ_OUTSIDE_ERRNOTEXT_H_
#define ZAZ_OUTSIDE_ERRNOTEXT_H_

#include <string>

// The symbolic name, or null for one that is not in the short list.
const char* ErrnoName(int nErrno);

// The runtime's text, then the name in brackets when there is one.
std::string DescribeErrno(int nErrno);

#endif  // ZAZ_OUTSIDE_ERRNOTEXT_H_
