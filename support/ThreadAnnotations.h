// The library's layers name the thread-safety attributes by this header;
// they are defined once, below every layer.
#ifndef ZAZ_SUPPORT_THREADANNOTATIONS_H_
#define ZAZ_SUPPORT_THREADANNOTATIONS_H_

#include "ThreadSafetyAnnotations.h"

#endif  // ZAZ_SUPPORT_THREADANNOTATIONS_H_
