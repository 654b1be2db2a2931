/* The entry point of a host linked without a C runtime's start-up code:
 * the arguments from msvcrt.dll, then main. */
typedef struct startup_info {
  int new_mode;
} startup_info;

__declspec(dllimport) int __cdecl __getmainargs(int* argc, char*** argv, char*** env,
                                                int expand_wildcards, startup_info* info);
__declspec(dllimport) void __cdecl exit(int status);

int main(int argc, char** argv);
void __cdecl mainCRTStartup(void);

void __cdecl mainCRTStartup(void) {
  int argc = 0;
  char** argv = 0;
  char** env = 0;
  startup_info info = {0};
  if (__getmainargs(&argc, &argv, &env, 0, &info) != 0) exit(3);
  exit(main(argc, argv));
}
