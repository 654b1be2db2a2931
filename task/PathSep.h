// The path separator of the service and the tasks: Windows paths keep
// their backslashes, the Linux build uses '/'. Usable inside format
// literals:
//   str.Format("%s" ZAZ_PATH_SEP "Log", dir);
// outside/WZLog.cpp has a separator of its own (it stands apart from the
// library's headers); the two must agree.
#ifndef ZAZ_TASK_PATHSEP_H_
#define ZAZ_TASK_PATHSEP_H_

#if defined(_WIN32)
#define ZAZ_PATH_SEP "\\"
#define ZAZ_PATH_SEP_CHAR '\\'
#else
#define ZAZ_PATH_SEP "/"
#define ZAZ_PATH_SEP_CHAR '/'
#endif

#endif  // ZAZ_TASK_PATHSEP_H_
