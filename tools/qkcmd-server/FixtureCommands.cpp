#include "tools/qkcmd-server/FixtureCommands.h"

#include <fstream>
#include <functional>
#include <sstream>

#include "tools/qkcmd-server/FixtureError.h"
#include "tools/qkcmd-server/FixtureFile.h"

namespace qkserver {

bool FixtureCommands::IsSafeName(const std::string& name) {
  // Refusing a leading dot rules out "." and ".." as well as hidden files.
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7f) return false;
  }
  return true;
}

Answer FixtureCommands::FromJson(const std::string& text, const CommandContext& context,
                                 Faults* faults) {
  const FixtureFile file = FixtureFile::Parse(text);
  const size_t index = file.Select(context);
  if (index == FixtureFile::npos) throw FixtureError("", "no case matches the request");
  return file.Make(index, 0, context, faults);
}

size_t FixtureCommands::NextOf(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mu_);
  return served_[key]++;
}

std::optional<Answer> FixtureCommands::Run(const std::string& module, const std::string& command,
                                           const CommandContext& context, Faults* faults) const {
  if (dir_.empty() || !IsSafeName(module) || !IsSafeName(command)) return std::nullopt;
  std::string path = dir_ + "/" + module + "/" + command + ".json";
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream read;
  read << in.rdbuf();
  const std::string text = read.str();
  const std::string name = module + "/" + command;
  try {
    const FixtureFile file = FixtureFile::Parse(text);
    const size_t index = file.Select(context);
    if (index == FixtureFile::npos) {
      return Answer::HttpError(404, "no case of fixture " + name + " matches the request");
    }
    // Counted per case and per content, so that an edit starts the
    // sequences again.
    const size_t nth = NextOf(name + "#" + std::to_string(index) + "#" +
                              std::to_string(std::hash<std::string>()(text)));
    Faults mine = *faults;
    Answer answer = file.Make(index, nth, context, &mine);
    *faults = mine;
    return answer;
  } catch (const std::exception& e) {
    return Answer::HttpError(500, "bad fixture " + name + ": " + e.what());
  }
}

}  // namespace qkserver
