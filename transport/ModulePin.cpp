#include "transport/ModulePin.h"

#include <windows.h>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace {

bool PinNow() {
#if defined(_WIN32)
  HMODULE hModule = nullptr;
  return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<LPCSTR>(&KeepModuleLoaded), &hModule) != 0;
#else
  Dl_info info = {};
  if (dladdr(reinterpret_cast<void*>(&KeepModuleLoaded), &info) == 0 || info.dli_fname == nullptr) {
    return false;
  }
  // Marks the loaded module as never unloaded; the reference taken here is
  // never given back either.
  return dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
#endif
}

}  // namespace

bool KeepModuleLoaded() {
  static const bool bPinned = PinNow();
  return bPinned;
}
