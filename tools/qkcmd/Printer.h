// Writes events to standard output: readable lines, or one JSON object a line.
#ifndef QKCMD_PRINTER_H_
#define QKCMD_PRINTER_H_

#include <cstdio>
#include <string>

#include "Event.h"

namespace qkcmd {

class Printer {
 public:
  Printer(bool json, const std::string& outputDir);

  // Starts counting a new run; with live, a status line between events
  // (readable mode on a terminal only).
  void BeginRun(bool live);

  void Print(const Event& event);
  // Refreshes the live status line; secondsToNextRun < 0 when unknown.
  void Tick(long secondsToNextRun);
  // A plain line in readable mode (titles, notes); nothing with --json.
  void Note(const std::string& line);
  void Finish();

  long answers() const { return answers_; }

 private:
  void PrintJson(const Event& event);
  void PrintText(const Event& event);
  void WritePart(const Event& event);
  void ClearLiveStatus();
  void DrawLiveStatus(long secondsToNextRun);

  bool json_;
  std::string outputDir_;
  bool live_ = false;
  bool liveShown_ = false;
  long answers_ = 0;
  unsigned long long bytes_ = 0;
  std::string lastStatus_ = "-";
};

// "1,234"
std::string GroupThousands(unsigned long long n);
// Standard base64 with padding.
std::string Base64(const std::string& bytes);
// True for valid UTF-8 without control characters other than tab, CR, LF.
bool IsPrintableUtf8(const std::string& bytes);

}  // namespace qkcmd

#endif  // QKCMD_PRINTER_H_
