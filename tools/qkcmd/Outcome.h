// How one answer ended: qkcmd's exit statuses, the answer's end as the sink
// saw it, and the outcome (FailureOutcome.h makes it).
#ifndef QKCMD_OUTCOME_H_
#define QKCMD_OUTCOME_H_

#include <string>

namespace qkcmd {

// qkcmd's exit statuses; README.md lists them.
enum ExitCode : int {
  kExitOk = 0,             // a complete answer, or unchanged (304)
  kExitCommandFailed = 1,  // the server answered the command with a failure status
  kExitUsage = 2,          // a bad command line or an unusable file or folder
  kExitTimeout = 3,        // no (whole) answer within --timeout, or --duration ran out
  kExitUnreachable = 4,    // connection refused, unknown host, proxy unreachable
  kExitHttpStatus = 5,     // an HTTP status other than 200 and 304, 500 included
  kExitBrokenAnswer = 6,   // the answer ended early or was damaged
  kExitFailed = 7,         // a failure the library gave no reason for
  kExitTls = 8,            // TLS: an untrusted certificate, a name that does not match
};

// The end of an answer as the sink saw it.
struct AnswerEnd {
  bool complete = false;  // its complete part came
  long code = 0;          // the status code when it ended with a status
  std::string text;       // and its text
  long partsInOrder = 0;  // parts 1..K came before it ended
  long total = 0;         // as the parts announced it
  long timeoutMs = 0;     // the task's time-out
};

struct Outcome {
  int exitCode = kExitOk;
  std::string reason;  // empty for kExitOk
};

}  // namespace qkcmd

#endif  // QKCMD_OUTCOME_H_
