/*
 * Counts the parts of an answer that came without a gap, to word the message for one cut short,
 * and works out how long a run may wait.
 */
#include "AnswerProgress.h"

#include <algorithm>

#include "ZAZadIve.h"

namespace qkcmd {
namespace {

constexpr std::chrono::milliseconds kLibraryReportGrace{1000};

}  // namespace

void AnswerProgress::OnPart(long seq, long total) {
  // Parts 1, 2, 4 leave the count at 2: a repeat or a part after a gap does not advance it.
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

std::chrono::milliseconds WaitLimit(const TaskSpec& spec) {
  std::chrono::milliseconds limit{0};
  if (spec.duration > 0) {
    limit = std::chrono::milliseconds(static_cast<long long>(spec.duration * 1000));
  }
  if (spec.runMode == DORevEdo::CMD_RUN_ONCE) {
    const std::chrono::milliseconds once =
        std::chrono::milliseconds(spec.timeoutMs) + kLibraryReportGrace;
    // Zero means no limit, so it must stay out of the minimum. A timeout of 30000 ms gives 31000
    // ms alone, and 5000 ms with a duration of 5 s.
    limit = limit.count() > 0 ? std::min(limit, once) : once;
  }
  return limit;
}

}  // namespace qkcmd
