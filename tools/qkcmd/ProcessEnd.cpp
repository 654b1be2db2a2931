#include "ProcessEnd.h"

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace qkcmd {

void EndProcessNow(int exitCode) {
  std::fflush(nullptr);
#if defined(_WIN32)
  // ExitProcess would run the modules' detach, which may wait on a lock the
  // thread in the library holds.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
#endif
  std::_Exit(exitCode);
}

}  // namespace qkcmd
