// CoCreateGuid and the GUID type, for Linux: the same declarations as <rpc.h>.
#ifndef ZAZ_POSIX_OBJBASE_H_
#define ZAZ_POSIX_OBJBASE_H_

#include <rpc.h>

#endif  // ZAZ_POSIX_OBJBASE_H_
