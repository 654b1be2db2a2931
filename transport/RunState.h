// The states of one request run, owned by its handler.
//
//   kIdle ──Start──▶ kConnecting ──answer headers──▶ kStreaming ──end──▶ kEnding ──▶ kEnded
//                         │                              │  └─▶ kAnswered ─┤
//                         └──────────── failure ─────────┴──▶ kFailed ─────┘
//   any state but kEnded ──Stop──▶ kCancelled
//
// A run reports exactly one terminal answer: the decoder's (the last part,
// a 304) on entering kAnswered, or the handler's one failure (an error
// frame among them) on entering kFailed; in either, the rest of the answer is not looked at.
// kEnding is the run's last look at the bytes; kEnded clears the task's in-progress flag.
// kCancelled reports nothing: whoever stopped the run owns its end.
#ifndef ZAZ_TRANSPORT_RUNSTATE_H_
#define ZAZ_TRANSPORT_RUNSTATE_H_

enum class RunState {
  kIdle,
  kConnecting,
  kStreaming,
  kAnswered,
  kFailed,
  kEnding,
  kEnded,
  kCancelled
};

inline const char* RunStateName(RunState state) {
  switch (state) {
    case RunState::kIdle:
      return "idle";
    case RunState::kConnecting:
      return "connecting";
    case RunState::kStreaming:
      return "streaming";
    case RunState::kAnswered:
      return "answered";
    case RunState::kFailed:
      return "failed";
    case RunState::kEnding:
      return "ending";
    case RunState::kEnded:
      return "ended";
    case RunState::kCancelled:
      return "cancelled";
  }
  return "?";
}

// Whether a run may go from one state to the next.
inline bool IsRunTransition(RunState from, RunState to) {
  switch (to) {
    case RunState::kConnecting:
      return from == RunState::kIdle || from == RunState::kEnded;
    case RunState::kStreaming:
      return from == RunState::kConnecting;
    case RunState::kFailed:
      return from == RunState::kConnecting || from == RunState::kStreaming;
    case RunState::kAnswered:
      return from == RunState::kStreaming;
    case RunState::kEnding:
      return from == RunState::kConnecting || from == RunState::kStreaming ||
             from == RunState::kAnswered || from == RunState::kFailed;
    case RunState::kEnded:
      return from == RunState::kEnding;
    case RunState::kCancelled:
      return from != RunState::kEnded && from != RunState::kCancelled;
    case RunState::kIdle:
      return true;
  }
  return false;
}

#endif  // ZAZ_TRANSPORT_RUNSTATE_H_
