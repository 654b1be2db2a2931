#ifndef ZAZ_TOOLS_QKCMD_SERVER_FIXTURECOMMANDS_H_
#define ZAZ_TOOLS_QKCMD_SERVER_FIXTURECOMMANDS_H_

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "tools/qkcmd-server/Answer.h"
#include "tools/qkcmd-server/CommandContext.h"
#include "tools/qkcmd-server/Faults.h"

namespace qkserver {

// Commands described by files DIR/<module>/<command>.json (the format is in
// FIXTURES.md). A file is read on every request, so edits take effect at
// once; the place of each case in its sequence of answers is kept here. Names that could leave DIR
// (empty, leading '.', '/', '\', ':' or a control byte) are never looked up.
class FixtureCommands {
 public:
  explicit FixtureCommands(std::string dir) : dir_(std::move(dir)) {}

  // Nullopt when there is no file for the command. A file that does not
  // parse answers HTTP 500 with a "QK_Error" that says why, a request that
  // no case matches HTTP 404. The answer's faults are added to *faults.
  std::optional<Answer> Run(const std::string& module, const std::string& command,
                            const CommandContext& context, Faults* faults) const;

  // The first answer a fixture text gives this request; throws
  // FixtureError (a std::invalid_argument) with the reason when the text is
  // not valid or no case matches.
  static Answer FromJson(const std::string& text, const CommandContext& context, Faults* faults);

  static bool IsSafeName(const std::string& name);

 private:
  // How many requests the sequence `key` has answered before this one.
  size_t NextOf(const std::string& key) const;

  std::string dir_;
  mutable std::mutex mu_;                         // guards served_
  mutable std::map<std::string, size_t> served_;  // by file, case and content
};

}  // namespace qkserver

#endif  // ZAZ_TOOLS_QKCMD_SERVER_FIXTURECOMMANDS_H_
