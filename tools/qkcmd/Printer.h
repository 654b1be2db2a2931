// Writes events to standard output: readable lines, or one JSON object a line.
#ifndef QKCMD_PRINTER_H_
#define QKCMD_PRINTER_H_

#include <cstdio>
#include <string>

#include "Event.h"

namespace qkcmd {

struct PrintStyle {
  bool json = false;
  bool full = false;             // whole text parts, not a preview
  bool quiet = false;            // -q: nothing at all
  bool answerElsewhere = false;  // -o: no part lines; status lines go to errors
};

class Printer {
 public:
  explicit Printer(PrintStyle style, std::FILE* out = stdout, std::FILE* errors = stderr);

  void Print(const Event& event);
  // A plain line in readable mode (titles, notes); nothing with --json.
  void Note(const std::string& line);

  bool json() const { return style_.json; }

 private:
  void PrintJson(const Event& event);
  void PrintText(const Event& event, std::FILE* out);
  void PrintPreview(const std::string& data);

  PrintStyle style_;
  std::FILE* out_;
  std::FILE* errors_;
};

// "1,234"
std::string GroupThousands(unsigned long long n);
// True for valid UTF-8 without control characters other than tab, CR, LF.
bool IsPrintableUtf8(const std::string& bytes);

}  // namespace qkcmd

#endif  // QKCMD_PRINTER_H_
