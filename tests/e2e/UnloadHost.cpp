// e2e_unload_host LIBRARY: loads the library at run time, starts requests
// that stall, drip and pause, calls zaZadIveFini with all of them in
// flight, unloads the library and lives on past every time-out those runs
// had. Code of the library that ran after Fini would run on what Fini has
// freed (unmapped memory too, were the library not kept mapped once it has
// handed WinInet its callback) and crash this process, at once in a
// sanitizer build; exit status 0 says none did.
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "ZAZadIve.h"
#include "e2e/ServerLink.h"
#include "e2e/TaskProbe.h"

#if defined(_WIN32)
#include <windows.h>
typedef HMODULE Library;
Library Open(const char* path) { return LoadLibraryA(path); }
void* Symbol(Library lib, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(lib, name));
}
bool Close(Library lib) { return FreeLibrary(lib) != 0; }
// A fault in any thread after the unload ends the process with status 3:
// left alone, a fault in a system thread may not reach the exit status.
LONG WINAPI OnFault(EXCEPTION_POINTERS* pInfo) {
  std::fprintf(stderr, "e2e_unload_host: fault 0x%08lx at %p after the unload\n",
               static_cast<unsigned long>(pInfo->ExceptionRecord->ExceptionCode),
               pInfo->ExceptionRecord->ExceptionAddress);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_CONTINUE_SEARCH;
}
void WatchFaults() { SetUnhandledExceptionFilter(&OnFault); }
#else
#include <dlfcn.h>
typedef void* Library;
Library Open(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
void* Symbol(Library lib, const char* name) { return dlsym(lib, name); }
bool Close(Library lib) { return dlclose(lib) == 0; }
void WatchFaults() {}  // a fault ends the process with a signal
#endif

namespace {

typedef int (*InitFn)(HWND, const CString&, const CString&, const CString&);
typedef int (*ConnectFn)(const CString&, const CString&);
typedef DORevEdo::IQKCmdService* (*GetServiceFn)();
typedef void (*FiniFn)();

int Fail(const char* what) {
  std::fprintf(stderr, "e2e_unload_host: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Fail("usage: e2e_unload_host LIBRARY");
  ServerLink server;
  if (!server.Ok()) return Fail("ZAZ_E2E_SERVER_FILE names no running server");
  Library lib = Open(argv[1]);
  if (lib == nullptr) return Fail("cannot load the library");
  // The exports' names as the C++ compiler gives them, the same on both targets.
  auto init =
      reinterpret_cast<InitFn>(Symbol(lib, "_ZN8DORevEdo12zaZadIveInitEP6HWND__RK7CStringS4_S4_"));
  auto connect =
      reinterpret_cast<ConnectFn>(Symbol(lib, "_ZN8DORevEdo15zaZadIveConnectERK7CStringS2_"));
  auto getService =
      reinterpret_cast<GetServiceFn>(Symbol(lib, "_ZN8DORevEdo18zaZadIveGetServiceEv"));
  auto fini = reinterpret_cast<FiniFn>(Symbol(lib, "_ZN8DORevEdo12zaZadIveFiniEv"));
  if (!init || !connect || !getService || !fini) return Fail("an export is missing");

  std::random_device random;
  const auto dir =
      std::filesystem::temp_directory_path() / ("zaz-e2e-unload-" + std::to_string(random()));
  std::filesystem::create_directories(dir);
  if (init(NULL, CString(dir.string().c_str()), "e2e", "") != 1) return Fail("Init failed");
  connect(CString(server.Address().c_str()), "e2e-cookie-3f9a");
  DORevEdo::IQKCmdService* pService = getService();
  if (pService == nullptr) return Fail("no service");
  TaskProbe probe;
  pService->AddEventSink(&probe);
  const char* commands[] = {"stall-fini", "drip-fini", "paced-fini"};
  long expected[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    DORevEdo::ICmdTask* pTask = pService->CreateTask();
    pTask->SetModule("e2e");
    pTask->SetCommand(commands[i]);
    pTask->SetBody("body", 4);
    pTask->SetTimeout(1000);
    probe.Watch(pTask);
    expected[i] = server.Count("e2e", commands[i]) + 1;
    if (!pTask->Start()) return Fail("Start failed");
  }
  for (int i = 0; i < 3; ++i) {
    if (server.WaitFor("e2e", commands[i], expected[i], 30000) < expected[i])
      return Fail("a request never reached the server");
  }
  fini();
  WatchFaults();
  if (!Close(lib)) return Fail("cannot unload the library");
  // Outlive the stalled run's time-out, the paced answer's pauses and the
  // idle time of the library's run threads (5 s): the server answers once
  // 6.5 s have passed without a request it never gets.
  server.WaitFor("e2e", "never-asked", 1, 6500);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  std::printf("unloaded cleanly\n");
  return 0;
}
