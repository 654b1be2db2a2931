// Writes events to standard output: readable lines, or one JSON object a line.
#ifndef QKCMD_PRINTER_H_
#define QKCMD_PRINTER_H_

#include <cstdio>
#include <string>

#include "Event.h"

namespace qkcmd {

struct PrintStyle {
  bool json = false;
  bool full = false;   // whole text parts, not a preview
  bool quiet = false;  // standard output carries the answer itself (-o -)
};

class Printer {
 public:
  explicit Printer(PrintStyle style, std::FILE* out = stdout);

  void Print(const Event& event);
  // A plain line in readable mode (titles, notes); nothing with --json.
  void Note(const std::string& line);

  bool json() const { return style_.json; }

 private:
  void PrintJson(const Event& event);
  void PrintText(const Event& event);
  void PrintPreview(const std::string& data);

  PrintStyle style_;
  std::FILE* out_;
};

// "1,234"
std::string GroupThousands(unsigned long long n);
// True for valid UTF-8 without control characters other than tab, CR, LF.
bool IsPrintableUtf8(const std::string& bytes);

}  // namespace qkcmd

#endif  // QKCMD_PRINTER_H_
