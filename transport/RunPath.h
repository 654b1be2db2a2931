// The states one run has gone through, kept so that the log gets one line
// per run as it ends instead of one per change: each line is written
// through to the file at once, which costs more than the run's own work.
#ifndef ZAZ_TRANSPORT_RUNPATH_H_
#define ZAZ_TRANSPORT_RUNPATH_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "transport/RunState.h"

class CRunPath {
 public:
  // Notes the change from `from` to `to`; a run begins with kConnecting.
  void Step(RunState from, RunState to) {
    uint32_t path = m_nPath.load();
    uint32_t next = 0;
    do {
      next = Append(to == RunState::kConnecting ? Append(0, from) : path, to);
    } while (!m_nPath.compare_exchange_weak(path, next));
  }

  // "idle -> connecting -> ... -> ended": the latest kMaxSteps states.
  std::string Text() const {
    const uint32_t path = m_nPath.load();
    std::string text;
    for (int shift = 4 * (kMaxSteps - 1); shift >= 0; shift -= 4) {
      const uint32_t step = (path >> shift) & 0xF;
      if (step == 0) continue;
      if (!text.empty()) text += " -> ";
      text += RunStateName(static_cast<RunState>(step - 1));
    }
    return text;
  }

 private:
  static constexpr int kMaxSteps = 8;  // four bits each; 0 is no state
  static uint32_t Append(uint32_t path, RunState state) {
    return (path << 4) | (static_cast<uint32_t>(state) + 1);
  }
  std::atomic<uint32_t> m_nPath{0};
};

#endif  // ZAZ_TRANSPORT_RUNPATH_H_
