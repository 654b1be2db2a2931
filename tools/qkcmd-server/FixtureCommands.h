#ifndef ZAZ_TOOLS_QKCMD_SERVER_FIXTURECOMMANDS_H_
#define ZAZ_TOOLS_QKCMD_SERVER_FIXTURECOMMANDS_H_

#include <optional>
#include <string>

#include "tools/qkcmd-server/Answer.h"
#include "tools/qkcmd-server/CommandContext.h"
#include "tools/qkcmd-server/Faults.h"

namespace qkserver {

// Commands described by files DIR/<module>/<command>.json (the format is in
// FIXTURES.md). A file is read on every request, so edits take effect at
// once. Names that could leave DIR (empty, leading '.', '/', '\', ':' or a
// control byte) are never looked up.
class FixtureCommands {
 public:
  explicit FixtureCommands(std::string dir) : dir_(std::move(dir)) {}

  // Nullopt when there is no file for the command. A file that does not
  // parse answers HTTP 500 with a "QK_Error" that says why. The file's
  // faults are added to *faults.
  std::optional<Answer> Run(const std::string& module, const std::string& command,
                            const CommandContext& context, Faults* faults) const;

  // The answer a fixture text describes; throws std::invalid_argument with
  // the reason when it is not valid.
  static Answer FromJson(const std::string& text, const CommandContext& context, Faults* faults);

  static bool IsSafeName(const std::string& name);

 private:
  std::string dir_;
};

}  // namespace qkserver

#endif  // ZAZ_TOOLS_QKCMD_SERVER_FIXTURECOMMANDS_H_
