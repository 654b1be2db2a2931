// The directory call of the runtime library, for Linux.
#ifndef ZAZ_POSIX_DIRECT_H_
#define ZAZ_POSIX_DIRECT_H_

#ifdef __cplusplus
extern "C" {
#endif

// Creates one directory level, readable by its owner only (0700). 0 on
// success; -1 with errno EEXIST when the path exists, ENOENT when its parent
// does not.
int _mkdir(const char* dirname);

#ifdef __cplusplus
}
#endif

#endif  // ZAZ_POSIX_DIRECT_H_
