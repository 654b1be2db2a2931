#include "AnswerProgress.h"

#include <algorithm>

#include "ZAZadIve.h"

namespace qkcmd {
namespace {

constexpr long long kNetTimeouts = 4;
// Past a whole-run deadline the library still needs a moment to end the
// run and report it.
constexpr long long kDeadlineMarginTimeouts = 2;

}  // namespace

void AnswerProgress::OnPart(long seq, long total) {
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
  const long long timeoutMs = spec.timeoutMs > 0 ? spec.timeoutMs : 0;
  if (timeoutMs == 0) return std::chrono::milliseconds(0);
  long long netMs = kNetTimeouts * timeoutMs;
  if (spec.maxTimeMs > 0) {
    netMs = std::max(netMs, spec.maxTimeMs + kDeadlineMarginTimeouts * timeoutMs);
  }
  return std::chrono::milliseconds(netMs);
}

std::chrono::milliseconds DurationLimit(const TaskSpec& spec) {
  return std::chrono::milliseconds(static_cast<long long>(spec.duration * 1000));
}

}  // namespace qkcmd
