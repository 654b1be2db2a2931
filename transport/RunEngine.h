// CRunEngine: what every run of the module is carried by: the executor that
// its turns are done on, the thread that holds its deadlines, and the gate
// that bounds the runs on the network at once.
//
// Lock order: gate, then deadlines, then executor; no turn holds any of
// them while it works.
#ifndef ZAZ_TRANSPORT_RUNENGINE_H_
#define ZAZ_TRANSPORT_RUNENGINE_H_

#include "transport/RunDeadlines.h"
#include "transport/RunExecutor.h"
#include "transport/RunGate.h"

class CRunEngine {
 public:
  CRunEngine() : deadlines(&executor), gate(&executor) {}
  CRunEngine(const CRunEngine&) = delete;
  CRunEngine& operator=(const CRunEngine&) = delete;

  // Ends the deadline thread and the executor's threads (zaZadIveFini, once
  // every handler has stopped). Both start again at the next run.
  void Shutdown() {
    deadlines.Shutdown();
    executor.Shutdown();
  }
  bool IsDrained() const { return deadlines.IsDrained() && executor.IsDrained(); }

  CRunExecutor executor;
  CRunDeadlines deadlines;
  CRunGate gate;
};

// The module's engine. It goes with the module once Fini has drained it,
// and is kept otherwise, so that no thread of it ever meets one that is
// gone.
CRunEngine& GetRunEngine();

#endif  // ZAZ_TRANSPORT_RUNENGINE_H_
