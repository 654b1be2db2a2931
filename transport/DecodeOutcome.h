// What one decode of a block of the answer came to: more to come, the
// answer's end (its last part or a 304, already reported by the decoder),
// or a failure that the handler reports as the run's one end.
#ifndef ZAZ_TRANSPORT_DECODEOUTCOME_H_
#define ZAZ_TRANSPORT_DECODEOUTCOME_H_

#include <utility>

#include "afx.h"
#include "transport/RunFailure.h"

struct DecodeOutcome {
  enum Kind { kMore, kAnswered, kFailed };

  Kind kind = kMore;
  RunFailure failure;  // kFailed: why
  CString strText;     // kFailed: the text of the 500 that reports it

  static DecodeOutcome More() { return DecodeOutcome(); }
  static DecodeOutcome Answered() {
    DecodeOutcome outcome;
    outcome.kind = kAnswered;
    return outcome;
  }
  static DecodeOutcome Failed(RunFailure failure, const CString& strText) {
    DecodeOutcome outcome;
    outcome.kind = kFailed;
    outcome.failure = std::move(failure);
    outcome.strText = strText;
    return outcome;
  }
  bool IsFailed() const { return kind == kFailed; }
};

#endif  // ZAZ_TRANSPORT_DECODEOUTCOME_H_
