// The one place that knows the path separator: Windows paths keep their
// backslashes, the Linux build uses '/'. Usable inside format literals:
//   str.Format("%s" ZAZ_PATH_SEP "Log", dir);
#ifndef ZAZADIVE_SVC_PATHSEP_H_
#define ZAZADIVE_SVC_PATHSEP_H_

#if defined(_WIN32)
#define ZAZ_PATH_SEP "\\"
#define ZAZ_PATH_SEP_CHAR '\\'
#else
#define ZAZ_PATH_SEP "/"
#define ZAZ_PATH_SEP_CHAR '/'
#endif

#endif  // ZAZADIVE_SVC_PATHSEP_H_
