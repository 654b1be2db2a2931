// Clang's thread-safety attributes, empty for other compilers. A field
// marked ZAZ_GUARDED_BY(m) may be touched only with m held: the clang
// build (-Wthread-safety) refuses any other access. The one definition for
// every layer, the Win32 layer on Linux included.
#ifndef ZAZ_PLATFORM_THREADSAFETYANNOTATIONS_H_
#define ZAZ_PLATFORM_THREADSAFETYANNOTATIONS_H_

#if defined(__clang__)
#define ZAZ_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define ZAZ_THREAD_ATTRIBUTE(x)
#endif

#define ZAZ_CAPABILITY(x) ZAZ_THREAD_ATTRIBUTE(capability(x))
#define ZAZ_SCOPED_CAPABILITY ZAZ_THREAD_ATTRIBUTE(scoped_lockable)
#define ZAZ_GUARDED_BY(x) ZAZ_THREAD_ATTRIBUTE(guarded_by(x))
#define ZAZ_PT_GUARDED_BY(x) ZAZ_THREAD_ATTRIBUTE(pt_guarded_by(x))
#define ZAZ_ACQUIRE(...) ZAZ_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define ZAZ_ACQUIRE_SHARED(...) ZAZ_THREAD_ATTRIBUTE(acquire_shared_capability(__VA_ARGS__))
#define ZAZ_RELEASE(...) ZAZ_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define ZAZ_RELEASE_SHARED(...) ZAZ_THREAD_ATTRIBUTE(release_shared_capability(__VA_ARGS__))
#define ZAZ_REQUIRES(...) ZAZ_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define ZAZ_EXCLUDES(...) ZAZ_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ZAZ_RETURN_CAPABILITY(x) ZAZ_THREAD_ATTRIBUTE(lock_returned(x))
#define ZAZ_ASSERT_CAPABILITY(x) ZAZ_THREAD_ATTRIBUTE(assert_capability(x))
#define ZAZ_NO_THREAD_SAFETY_ANALYSIS ZAZ_THREAD_ATTRIBUTE(no_thread_safety_analysis)

#endif  // ZAZ_PLATFORM_THREADSAFETYANNOTATIONS_H_
