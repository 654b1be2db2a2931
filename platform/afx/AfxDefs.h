// Basic types and macros of the MFC-compatible layer.
//
// Text is narrow: TCHAR is char and LPCTSTR is const char*. The message-map
// macros expand to nothing, since the layer routes no window messages.
#ifndef ZAZ_AFX_AFXDEFS_H_
#define ZAZ_AFX_AFXDEFS_H_

#include <windows.h>

#include <cassert>
#include <cstddef>

typedef char TCHAR;
typedef char* LPTSTR;
typedef const char* LPCTSTR;
#ifdef _WIN32
// As in wtypes.h, which a lean windows.h leaves out.
typedef LONG SCODE;
#endif

#ifndef _T
#define _T(x) x
#endif

#ifndef AFXAPI
#define AFXAPI
#endif

// Opaque cursor into a CList or CMap.
struct ZazAfxPosition;
typedef ZazAfxPosition* POSITION;
#define BEFORE_START_POSITION ((POSITION)-1L)

#ifndef ASSERT
#define ASSERT(x) assert(x)
#endif
#ifndef VERIFY
#ifdef NDEBUG
#define VERIFY(x) ((void)(x))
#else
#define VERIFY(x) assert(x)
#endif
#endif
#ifndef TRACE
// Never called: sizeof only marks the arguments as used, without evaluating them.
int ZazAfxTraceSink(const char* format, ...);
#define TRACE(...) ((void)sizeof(ZazAfxTraceSink(__VA_ARGS__)))
#endif

#define afx_msg
#define DECLARE_MESSAGE_MAP()
#define BEGIN_MESSAGE_MAP(theClass, baseClass)
#define END_MESSAGE_MAP()

#endif  // ZAZ_AFX_AFXDEFS_H_
