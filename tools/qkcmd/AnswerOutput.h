// Where the answers' bytes go besides the screen: -o FILE (the parts of each
// complete answer joined, one answer after another; "-" for standard
// output) and --output-dir DIR (DIR/<seq>.bin, and for a periodic run
// DIR/<answer>/<seq>.bin, one folder per answer).
#ifndef QKCMD_ANSWEROUTPUT_H_
#define QKCMD_ANSWEROUTPUT_H_

#include <cstdio>
#include <map>
#include <string>

#include "Event.h"

namespace qkcmd {

class AnswerOutput {
 public:
  AnswerOutput(std::string file, std::string dir, bool folderPerAnswer);
  ~AnswerOutput();
  AnswerOutput(const AnswerOutput&) = delete;
  AnswerOutput& operator=(const AnswerOutput&) = delete;

  // Opens FILE (emptied) and makes DIR (its parent must exist). False with
  // a reason.
  bool Open(std::string& error);
  // A part, or the status that ends an answer. False with a reason when
  // the bytes could not be written.
  bool Take(const Event& event, std::string& error);

 private:
  bool WriteJoined(std::string& error);
  bool WritePart(const Event& event, std::string& error);

  std::string file_;
  std::string dir_;
  bool folderPerAnswer_;
  std::FILE* out_ = nullptr;
  long answer_ = 1;
  std::map<long, std::string> parts_;  // of the answer in progress, by seq
};

}  // namespace qkcmd

#endif  // QKCMD_ANSWEROUTPUT_H_
