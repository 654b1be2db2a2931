/*
 * Keeps counts for the answer in progress and draws them as one line that is overwritten in place.
 * AnswerStarts, Part and AnswerEnds only change the counts; Tick puts them into words through Text
 * and draws them, and Clear wipes what Tick drew. The caller passes the time in, so the class
 * reads no clock itself.
 */
#include "ProgressLine.h"

#include <fmt/format.h>

#include "Printer.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace qkcmd {
namespace {

// An answer that ends sooner shows no line at all.
constexpr std::chrono::milliseconds kMoment{1000};

// 1023 bytes stay "1023 B", 1536 become "1.5 KiB".
std::string Size(double bytes) {
  if (bytes < 1024) return fmt::format("{:.0f} B", bytes);
  if (bytes < 1024 * 1024) return fmt::format("{:.1f} KiB", bytes / 1024);
  return fmt::format("{:.1f} MiB", bytes / (1024 * 1024));
}

}  // namespace

bool StderrIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

ProgressLine::ProgressLine(bool enabled, std::FILE* out) : enabled_(enabled), out_(out) {}

void ProgressLine::AnswerStarts(Clock::time_point now) {
  inAnswer_ = true;
  answerStart_ = now;
  seq_ = total_ = parts_ = 0;
  bytes_ = 0;
}

void ProgressLine::Part(long seq, long total, size_t bytes, Clock::time_point now) {
  // A part may come without AnswerStarts before it; the time then counts from this part.
  if (!inAnswer_) AnswerStarts(now);
  seq_ = seq;
  total_ = total;
  ++parts_;
  bytes_ += bytes;
}

void ProgressLine::AnswerEnds() {
  inAnswer_ = false;
  ++answers_;
}

std::string ProgressLine::Text(Clock::time_point now, long secondsToNextRun) const {
  if (inAnswer_) {
    const auto took = now - answerStart_;
    // This also keeps seconds at 1 or more, so the rate below never divides by zero.
    if (took < kMoment) return std::string();
    const double seconds = std::chrono::duration<double>(took).count();
    // The library hands on whole parts only: before the first, there is
    // nothing to count but the time.
    if (parts_ == 0) return fmt::format("[answer: no part yet, {:.1f} s]", seconds);
    return fmt::format("[answer: part {}/{}, {} parts, {} bytes, {}/s, {:.1f} s]", seq_, total_,
                       parts_, GroupThousands(bytes_), Size(static_cast<double>(bytes_) / seconds),
                       seconds);
  }
  if (secondsToNextRun < 0) return std::string();
  return fmt::format("[{} answers | next run in {} s]", answers_, secondsToNextRun);
}

void ProgressLine::Tick(Clock::time_point now, long secondsToNextRun) {
  if (!enabled_) return;
  std::string text = Text(now, secondsToNextRun);
  if (text.empty()) {
    Clear();
    return;
  }
  // The carriage return goes to the line's start and the escape sequence erases to its end, so a
  // shorter text leaves nothing of a longer one behind.
  std::fprintf(out_, "\r\033[K%s", text.c_str());
  std::fflush(out_);
  shown_ = true;
}

void ProgressLine::Clear() {
  // Writes nothing unless Tick has drawn, so a disabled line leaves out_ untouched.
  if (!shown_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  shown_ = false;
}

}  // namespace qkcmd
