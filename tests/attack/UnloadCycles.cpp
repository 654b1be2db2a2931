// attack_unload_cycles LIBRARY: loads the library, runs one command to its
// answer (or, every other cycle on Linux, leaves one in flight on a server
// that never answers), ends it with Fini and unloads it, twenty times in
// one process. Once it has used WinInet the library keeps its code mapped
// past the unload (WinInet's threads may still be returning through it),
// so from then on each load meets the same module, ended and started anew.
// Each cycle must give back what it took: the leak checker of a sanitizer
// build sees any memory left behind, and the process's thread count after
// the last cycle may not have grown since the first.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>

#include "ZAZadIve.h"
#include "common/ScriptedServer.h"
#include "tools/frames/Frames.h"

#if defined(_WIN32)
#include <windows.h>
// windows.h first
#include <tlhelp32.h>
typedef HMODULE Library;
Library Open(const char* path) { return LoadLibraryA(path); }
void* Symbol(Library lib, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(lib, name));
}
bool Close(Library lib) { return FreeLibrary(lib) != 0; }
int ThreadCount() {
  HANDLE hSnap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 te = {};
  te.dwSize = sizeof te;
  int n = 0;
  if (Thread32First(hSnap, &te)) {
    do {
      if (te.th32OwnerProcessID == GetCurrentProcessId()) ++n;
    } while (Thread32Next(hSnap, &te));
  }
  CloseHandle(hSnap);
  return n;
}
#else
#include <dlfcn.h>
typedef void* Library;
Library Open(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
void* Symbol(Library lib, const char* name) { return dlsym(lib, name); }
bool Close(Library lib) { return dlclose(lib) == 0; }
int ThreadCount() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++n;
  }
  return n;
}
#endif

namespace {

typedef int (*InitFn)(HWND, const CString&, const CString&, const CString&);
typedef int (*ConnectFn)(const CString&, const CString&);
typedef DORevEdo::IQKCmdService* (*GetServiceFn)();
typedef void (*FiniFn)();

constexpr int kCycles = 20;
// Threads that end a little after Fini (WinInet's own, the layer's idle
// internal thread) may still be counted; a thread left per cycle is not.
constexpr int kThreadSlack = 3;

int Fail(const char* what) {
  std::fprintf(stderr, "attack_unload_cycles: %s\n", what);
  return 1;
}

// Waits for the first report of any task.
class FirstReport : public DORevEdo::IQKCmdServiceEvent {
 public:
  virtual ~FirstReport() = default;
  void OnCmdResult(long, long, long, long) override { Arrived(); }
  void OnCmdStatus(long, long, const CString&) override { Arrived(); }
  bool Wait() {
    std::unique_lock<std::mutex> lock(m_mx);
    return m_cv.wait_for(lock, std::chrono::seconds(30), [this] { return m_bArrived; });
  }

 private:
  void Arrived() {
    std::lock_guard<std::mutex> lock(m_mx);
    m_bArrived = true;
    m_cv.notify_all();
  }
  std::mutex m_mx;
  std::condition_variable m_cv;
  bool m_bArrived = false;
};

std::string WholeAnswer() {
  const std::string frame = qkframes::OkFrame("echo", qkframes::Encoding::kText,
                                              qkframes::HeaderLines().SeqNo(1).TotalNo(1));
  return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
         std::to_string(frame.size()) + "\r\nConnection: close\r\n\r\n" + frame;
}

// With pSilent, the command goes there and is left in flight once the
// server has its nth connection.
int OneCycle(const char* pszLibrary, const std::string& strAddress,
             testserver::ScriptedServer* pSilent, int n, const std::filesystem::path& dir) {
  Library lib = Open(pszLibrary);
  if (lib == nullptr) return Fail("cannot load the library");
  auto init =
      reinterpret_cast<InitFn>(Symbol(lib, "_ZN8DORevEdo12zaZadIveInitEP6HWND__RK7CStringS4_S4_"));
  auto connect =
      reinterpret_cast<ConnectFn>(Symbol(lib, "_ZN8DORevEdo15zaZadIveConnectERK7CStringS2_"));
  auto getService =
      reinterpret_cast<GetServiceFn>(Symbol(lib, "_ZN8DORevEdo18zaZadIveGetServiceEv"));
  auto fini = reinterpret_cast<FiniFn>(Symbol(lib, "_ZN8DORevEdo12zaZadIveFiniEv"));
  if (!init || !connect || !getService || !fini) return Fail("an export is missing");
  if (init(NULL, CString(dir.string().c_str()), "attack", "") != 1) return Fail("Init failed");
  connect(CString(strAddress.c_str()), "cookie");
  DORevEdo::IQKCmdService* pService = getService();
  if (pService == nullptr) return Fail("no service");
  FirstReport report;
  pService->AddEventSink(&report);
  DORevEdo::ICmdTask* pTask = pService->CreateTask();
  pTask->SetModule("demo");
  pTask->SetCommand("echo");
  pTask->SetBody("body", 4);
  if (!pTask->Start()) return Fail("Start failed");
  if (pSilent != nullptr) {
    if (!pSilent->WaitAccepted(n, std::chrono::seconds(30))) return Fail("no request in flight");
  } else if (!report.Wait()) {
    return Fail("no report");
  }
  pTask->Release();
  pService->RemoveEventSink(&report);
  fini();
  if (getenv("KEEP") == nullptr && !Close(lib)) return Fail("cannot unload the library");
  return 0;
}

// Fini closes what was in flight, and the servers' threads for it end
// soon after: counted before they have, they would look like threads left
// behind.
bool AllClosed(testserver::ScriptedServer& server, testserver::ScriptedServer& silent) {
  if (!server.WaitNoneOpen(std::chrono::seconds(30)) ||
      !silent.WaitNoneOpen(std::chrono::seconds(30))) {
    return false;
  }
  server.JoinEnded();
  silent.JoinEnded();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Fail("usage: attack_unload_cycles LIBRARY");
  testserver::ScriptedServer server(
      [](const testserver::Request&, testserver::Connection& c) { c.Send(WholeAnswer()); });
  // Takes every connection and never answers.
  testserver::ScriptedServer silent;
  silent.SetConnectionScript([](testserver::Connection& c) { c.Silence(); });
  std::random_device random;
  const auto dir =
      std::filesystem::temp_directory_path() / ("zaz-attack-unload-" + std::to_string(random()));
  int nAfterFirst = 0;
  for (int i = 0; i < kCycles; ++i) {
#if defined(_WIN32)
    // Wine's WinInet keeps a closed request's pending read, and the thread
    // it runs on, until its receive time-out: only ended commands here.
    testserver::ScriptedServer* pSilent = nullptr;
#else
    testserver::ScriptedServer* pSilent = i % 2 == 1 ? &silent : nullptr;
#endif
    const std::string strAddress = pSilent != nullptr ? silent.Address() : server.Address();
    if (OneCycle(argv[1], strAddress, pSilent, i / 2 + 1, dir) != 0) return 1;
    if (i == 0) {
      if (!AllClosed(server, silent)) return Fail("a connection outlived Fini");
      nAfterFirst = ThreadCount();
    }
  }
  if (!AllClosed(server, silent)) return Fail("a connection outlived Fini");
  const int nAfterLast = ThreadCount();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  std::printf("[ unload   ] %d cycles, threads after the first %d, after the last %d\n", kCycles,
              nAfterFirst, nAfterLast);
  if (nAfterLast > nAfterFirst + kThreadSlack) return Fail("threads grew with the cycles");
  return 0;
}
