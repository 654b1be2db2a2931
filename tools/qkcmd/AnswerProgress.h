// How far the answer in progress got: the parts that came in order from 1,
// so that an answer cut short can be told from a failure before any part.
#ifndef QKCMD_ANSWERPROGRESS_H_
#define QKCMD_ANSWERPROGRESS_H_

#include <chrono>
#include <string>

#include "Options.h"

namespace qkcmd {

class AnswerProgress {
 public:
  // A part of the answer in progress.
  void OnPart(long seq, long total);
  // The answer has ended; the next part starts a new one.
  void Reset();

  // K: parts 1..K came, in order.
  long partsInOrder() const { return partsInOrder_; }
  // N as the last part gave it; 0 before any.
  long total() const { return total_; }
  // "answer ended after part K of N" when 0 < K < N, else empty.
  std::string EndedEarly() const;

 private:
  long partsInOrder_ = 0;
  long total_ = 0;
};

// How long a run may wait for its answers in all; zero for no limit. A once
// run waits at most its request timeout, plus a second for the library's own
// timeout report to arrive first; --duration, when shorter, wins.
std::chrono::milliseconds WaitLimit(const TaskSpec& spec);

}  // namespace qkcmd

#endif  // QKCMD_ANSWERPROGRESS_H_
