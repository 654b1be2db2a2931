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

// How long a once run waits for the library's one report after the last
// sign of its answer (the start, a part): several time-outs. The library
// itself bounds the silence of an answer by the time-out and its head by
// two, so it always reports first; this only ends a run whose report was
// lost. Zero for the other run modes, which end by --count or --duration.
std::chrono::milliseconds OnceSafetyNet(const TaskSpec& spec);
// --duration as a limit on the whole run; zero for none.
std::chrono::milliseconds DurationLimit(const TaskSpec& spec);

}  // namespace qkcmd

#endif  // QKCMD_ANSWERPROGRESS_H_
