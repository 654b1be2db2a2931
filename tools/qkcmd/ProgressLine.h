// The line on standard error that shows an answer taking its time (parts,
// bytes, rate) and, between the answers of a periodic run, when the next one
// is due. Drawn only on a terminal, redrawn in place, wiped before any other
// output.
#ifndef QKCMD_PROGRESSLINE_H_
#define QKCMD_PROGRESSLINE_H_

#include <chrono>
#include <cstdio>
#include <string>

namespace qkcmd {

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;

  // enabled: stderr is a terminal and the output is not --json.
  ProgressLine(bool enabled, std::FILE* out = stderr);

  void AnswerStarts(Clock::time_point now);
  void Part(long seq, long total, size_t bytes, Clock::time_point now);
  void AnswerEnds();
  // Redraws; secondsToNextRun < 0 outside a periodic run.
  void Tick(Clock::time_point now, long secondsToNextRun);
  // Wipes the line, so that other output starts at the line's start.
  void Clear();

  // The text Tick would draw; empty when nothing is worth showing yet.
  std::string Text(Clock::time_point now, long secondsToNextRun) const;

 private:
  bool enabled_;
  std::FILE* out_;
  bool shown_ = false;
  bool inAnswer_ = false;
  Clock::time_point answerStart_{};
  long answers_ = 0;
  long seq_ = 0, total_ = 0, parts_ = 0;
  unsigned long long bytes_ = 0;
};

// Terminal here means a console or a tty on stderr.
bool StderrIsTerminal();

}  // namespace qkcmd

#endif  // QKCMD_PROGRESSLINE_H_
