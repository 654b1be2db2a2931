#include "transport/RunEngine.h"

#include <atomic>

#include "transport/KeptOnPurpose.h"

namespace {

// This load of the module's engine. Made at the first run; freed as the
// module is unloaded if Fini has ended its threads and no run came since.
// Otherwise (the process ends with threads of it alive) it is kept: a
// thread may still reach it.
std::atomic<CRunEngine*> g_pEngine{nullptr};

struct CEngineAtUnload {
  CEngineAtUnload() = default;
  CEngineAtUnload(const CEngineAtUnload&) = delete;
  CEngineAtUnload& operator=(const CEngineAtUnload&) = delete;
  ~CEngineAtUnload() {
    CRunEngine* pEngine = g_pEngine.load();
    if (pEngine == nullptr) return;
    if (!pEngine->IsDrained()) {
      ZAZ_KEPT_ON_PURPOSE(pEngine);
      return;
    }
    g_pEngine.store(nullptr);
    delete pEngine;
  }
};

CEngineAtUnload g_engineAtUnload;

}  // namespace

CRunEngine& GetRunEngine() {
  CRunEngine* pEngine = g_pEngine.load();
  if (pEngine != nullptr) return *pEngine;
  auto* pNew = new CRunEngine();
  if (g_pEngine.compare_exchange_strong(pEngine, pNew)) return *pNew;
  delete pNew;  // another thread made it first
  return *pEngine;
}
