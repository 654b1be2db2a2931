// The GUID calls of the RPC and COM runtimes, for Linux, over libuuid.
// <objbase.h> includes this header too.
#ifndef ZAZ_POSIX_RPC_H_
#define ZAZ_POSIX_RPC_H_

#include <windows.h>

typedef GUID UUID;
typedef long RPC_STATUS;
typedef unsigned char* RPC_CSTR;

#define RPC_S_OK 0L
#define RPC_S_OUT_OF_MEMORY 14L
#define RPC_S_INVALID_ARG 87L

#ifdef __cplusplus
extern "C" {
#endif

// A new random (version 4) GUID.
HRESULT WINAPI CoCreateGuid(GUID* pguid);
// 36 lower-case characters 8-4-4-4-12 without braces, allocated; free it
// with RpcStringFreeA.
RPC_STATUS WINAPI UuidToStringA(UUID* Uuid, RPC_CSTR* StringUuid);
// Frees the string and sets *String to NULL.
RPC_STATUS WINAPI RpcStringFreeA(RPC_CSTR* String);

#ifdef __cplusplus
}
#endif

#define UuidToString UuidToStringA
#define RpcStringFree RpcStringFreeA

#endif  // ZAZ_POSIX_RPC_H_
