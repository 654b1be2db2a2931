/*
 * Counts the parts of one answer that came in order and derives a run's time limits from its
 * TaskSpec.
 */
#include "AnswerProgress.h"

#include "ZAZadIve.h"

namespace qkcmd {
namespace {

constexpr long long kNetTimeouts = 4;

}  // namespace

void AnswerProgress::OnPart(long seq, long total) {
  // A gap or a repeat does not advance the count: after parts 1, 2, 4 it stays at 2.
  if (seq == partsInOrder_ + 1) ++partsInOrder_;
  total_ = total;
}

void AnswerProgress::Reset() {
  partsInOrder_ = 0;
  total_ = 0;
}

std::string AnswerProgress::EndedEarly() const {
  if (partsInOrder_ <= 0 || partsInOrder_ >= total_) return std::string();
  return "answer ended after part " + std::to_string(partsInOrder_) + " of " +
         std::to_string(total_);
}

std::chrono::milliseconds OnceSafetyNet(const TaskSpec& spec) {
  if (spec.runMode != DORevEdo::CMD_RUN_ONCE) return std::chrono::milliseconds(0);
  // A time-out of 5000 ms gives 20000 ms.
  return std::chrono::milliseconds(kNetTimeouts * spec.timeoutMs);
}

std::chrono::milliseconds DurationLimit(const TaskSpec& spec) {
  return std::chrono::milliseconds(static_cast<long long>(spec.duration * 1000));
}

}  // namespace qkcmd
