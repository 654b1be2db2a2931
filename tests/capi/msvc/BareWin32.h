/* The few Win32 and C runtime declarations capi_host.c uses, for a build in
 * the MSVC ABI without any SDK: the host needs only these and
 * ZAZadIve_c.h. They bind to user32.dll, kernel32.dll and msvcrt.dll
 * through import libraries made from the .def files beside this. */
#ifndef ZAZ_BARE_WIN32_H_
#define ZAZ_BARE_WIN32_H_

#include <stddef.h>
#include <stdint.h>

/* Spells out by hand the binary contract between the host and the system DLLs, so calling
   conventions, type widths and struct layouts must match what those DLLs were built with. Nothing
   checks them: a mismatch still compiles and then corrupts the stack or memory at run time. A
   window class carries the WNDPROC, CreateWindowExA names that class, and GetMessageA and
   DispatchMessageA pass queued messages to the procedure until PostQuitMessage ends the loop. */
#define WINAPI __stdcall
#define CALLBACK __stdcall

typedef unsigned int UINT;
/* In the MSVC ABI long stays 32 bits wide even in 64-bit builds, so DWORD and LONG keep their size
   on both. */
typedef unsigned long DWORD;
typedef long LONG;
typedef int BOOL;
typedef unsigned short ATOM;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef struct HWND__* HWND;
typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef void* HANDLE;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HANDLE hIcon;
  HANDLE hCursor;
  HANDLE hbrBackground;
  const char* lpszMenuName;
  const char* lpszClassName;
} WNDCLASSA;

typedef struct POINT {
  LONG x;
  LONG y;
} POINT;

typedef struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG;

/* Going through intptr_t sign-extends -3 to the full pointer width. As the parent in
   CreateWindowExA it makes a message-only window, which is never shown and gets no broadcasts. */
#define HWND_MESSAGE ((HWND)(intptr_t)-3)

__declspec(dllimport) ATOM WINAPI RegisterClassA(const WNDCLASSA* wc);
__declspec(dllimport) HWND WINAPI
    CreateWindowExA(DWORD ex_style, const char* class_name, const char* window_name, DWORD style,
                    int x, int y, int width, int height, HWND parent, HANDLE menu,
                    HINSTANCE instance, void* param);
__declspec(dllimport) BOOL WINAPI DestroyWindow(HWND window);
/* Despite BOOL there are three outcomes: positive for a message, 0 for WM_QUIT and -1 for an
   error. */
__declspec(dllimport) BOOL WINAPI GetMessageA(MSG* msg, HWND window, UINT min, UINT max);
__declspec(dllimport) LRESULT WINAPI DispatchMessageA(const MSG* msg);
__declspec(dllimport) LRESULT WINAPI
    DefWindowProcA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
__declspec(dllimport) void WINAPI PostQuitMessage(int exit_code);
__declspec(dllimport) HMODULE WINAPI GetModuleHandleA(const char* name);
__declspec(dllimport) DWORD WINAPI GetCurrentThreadId(void);

/* msvcrt.dll's FILE, for its standard streams. */
typedef struct FILE {
  /* The fields matter for their total size, since &_iob[1] is found by stepping over one whole
     FILE: 32 bytes with 4-byte pointers, 48 with 8-byte ones. */
  char* ptr;
  int cnt;
  char* base;
  int flag;
  int file;
  int charbuf;
  int bufsiz;
  char* tmpfname;
} FILE;
__declspec(dllimport) extern FILE _iob[];
#define stdout (&_iob[1])
#define stderr (&_iob[2])

__declspec(dllimport) int __cdecl printf(const char* format, ...);
__declspec(dllimport) int __cdecl fprintf(FILE* stream, const char* format, ...);
__declspec(dllimport) int __cdecl putchar(int c);
__declspec(dllimport) int __cdecl fflush(FILE* stream);
__declspec(dllimport) void* __cdecl memset(void* dest, int c, size_t count);
__declspec(dllimport) size_t __cdecl strlen(const char* s);
__declspec(dllimport) int __cdecl strcmp(const char* a, const char* b);

#endif /* ZAZ_BARE_WIN32_H_ */
