// One thing a sink received, with the part it names already fetched.
#ifndef QKCMD_EVENT_H_
#define QKCMD_EVENT_H_

#include <string>

namespace qkcmd {

struct Event {
  enum class Kind { kResult, kStatus };
  Kind kind = Kind::kResult;
  long task = 0;
  // Result.
  long seq = 0;
  long total = 0;
  bool complete = false;
  bool fetched = false;  // GetData found the part
  std::string data;
  // Status.
  long code = 0;
  std::string text;

  // An answer ends with its complete part, or with a status.
  bool EndsAnswer() const { return kind == Kind::kStatus || complete; }
};

}  // namespace qkcmd

#endif  // QKCMD_EVENT_H_
