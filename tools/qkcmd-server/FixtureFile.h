#ifndef ZAZ_TOOLS_QKCMD_SERVER_FIXTUREFILE_H_
#define ZAZ_TOOLS_QKCMD_SERVER_FIXTUREFILE_H_

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/qkcmd-server/Answer.h"
#include "tools/qkcmd-server/CommandContext.h"
#include "tools/qkcmd-server/Faults.h"

namespace qkserver {

// One fixture file (FIXTURES.md): either one answer, or "cases", each with
// an optional "match" on the request; an answer may be followed by those
// of its "then" list, the last of which repeats.
class FixtureFile {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  // Reads and checks the whole file, every answer of every case included;
  // throws FixtureError saying what is wrong and where.
  static FixtureFile Parse(const std::string& text);

  // The first case that matches the request, or npos.
  size_t Select(const CommandContext& context) const;
  // The answer of case `index` for its `nth` request (from 0), with the
  // answer's faults added to *faults.
  Answer Make(size_t index, size_t nth, const CommandContext& context, Faults* faults) const;
  size_t Cases() const { return cases_.size(); }

  // The answer one answer object describes; throws FixtureError, with
  // pointers below `pointer` and messages after `where`.
  static Answer AnswerFromJson(const nlohmann::json& doc, const CommandContext& context,
                               Faults* faults, const std::string& pointer = "",
                               const std::string& where = "");

 private:
  struct Case {
    nlohmann::json match;  // null: every request
    std::vector<nlohmann::json> answers;
  };
  std::vector<Case> cases_;
  bool inCases_ = false;  // the file lists "cases", rather than being one
};

}  // namespace qkserver

#endif  // ZAZ_TOOLS_QKCMD_SERVER_FIXTUREFILE_H_
