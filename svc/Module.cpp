#include "svc/Module.h"

#include <atomic>

#include "svc/QKCmdService.h"
#include "svc/UINotifier.h"
#include "svc/ZAZadIveApp.h"

// The log it writes to is outside/ModuleLog.cpp's; nothing here touches it
// while being constructed or destroyed.
CZAZadIveApp theApp;

namespace {

// Null when the object cannot be made (out of memory, or a lock that the
// system would not create).
template <typename T>
T* MakeSingleton() {
  try {
    return new T;
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
  return nullptr;
}

// Written on the host's thread only; atomic so that a thread that finds the
// channel sees it whole.
std::atomic<DORevEdo::CQKCmdService*> g_pCmdService{nullptr};
std::atomic<CUINotifier*> g_pUINotifier{nullptr};

}  // namespace

DORevEdo::CQKCmdService* GetCmdService() {
  DORevEdo::CQKCmdService* pService = g_pCmdService.load();
  if (pService == nullptr) {
    pService = MakeSingleton<DORevEdo::CQKCmdService>();
    g_pCmdService.store(pService);
  }
  return pService;
}

CUINotifier* GetUINotifier() {
  CUINotifier* pNotifier = g_pUINotifier.load();
  if (pNotifier == nullptr) {
    pNotifier = MakeSingleton<CUINotifier>();
    g_pUINotifier.store(pNotifier);
  }
  return pNotifier;
}

CUINotifier* FindUINotifier() { return g_pUINotifier.load(); }

void DestroySingletons() {
  // The pointers are cleared only after the objects are gone: a delivery
  // still running inside the service's shut-down must find both.
  if (DORevEdo::CQKCmdService* pService = g_pCmdService.load()) {
    delete pService;
    g_pCmdService.store(nullptr);
    // The channel looked up the service's task serials.
    if (CUINotifier* pNotifier = g_pUINotifier.load()) pNotifier->SetTaskSerials(nullptr);
  }
  if (CUINotifier* pNotifier = g_pUINotifier.load()) {
    delete pNotifier;
    g_pUINotifier.store(nullptr);
  }
}
