// Marks memory that is never freed on purpose (WinInet may still write into
// it, or threads may still reach it, after the module is gone), so that the
// leak checker does not report it.
#ifndef ZAZ_TRANSPORT_KEPTONPURPOSE_H_
#define ZAZ_TRANSPORT_KEPTONPURPOSE_H_

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define ZAZ_KEPT_ON_PURPOSE(p) __lsan_ignore_object(p)
#else
#define ZAZ_KEPT_ON_PURPOSE(p) ((void)(p))
#endif

#endif  // ZAZ_TRANSPORT_KEPTONPURPOSE_H_
