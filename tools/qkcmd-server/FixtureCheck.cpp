#include "tools/qkcmd-server/FixtureCheck.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "tools/qkcmd-server/FixtureCommands.h"
#include "tools/qkcmd-server/FixtureError.h"
#include "tools/qkcmd-server/FixtureFile.h"
#include "tools/qkcmd-server/JsonLines.h"

namespace qkserver {
namespace {

namespace fs = std::filesystem;

void CheckFile(const fs::path& file, FixtureCheck* check) {
  ++check->files;
  const std::string name = file.string();
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    check->problems.push_back(name + ": cannot be read");
    return;
  }
  std::ostringstream read;
  read << in.rdbuf();  // an empty file reads as nothing, which the parser refuses
  const std::string text = read.str();
  try {
    // Parsed here first for the place of a syntax error, which the file's
    // own reading does not keep.
    [[maybe_unused]] const nlohmann::json doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    check->problems.push_back(name + ":" +
                              std::to_string(LineAt(text, e.byte == 0 ? 0 : e.byte - 1)) +
                              ": not JSON: " + e.what());
    return;
  }
  try {
    FixtureFile::Parse(text);
  } catch (const FixtureError& e) {
    check->problems.push_back(name + ":" + std::to_string(JsonLines(text).LineOf(e.Pointer())) +
                              ": " + e.what());
  }
}

// A folder's fixture files are DIR/<module>/<command>.json; a .json file
// anywhere else, or under a name the server never looks up, is a mistake.
void CheckFolder(const fs::path& dir, FixtureCheck* check) {
  std::error_code ec;
  std::vector<fs::path> found;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".json") found.push_back(it->path());
  }
  if (ec) check->problems.push_back(dir.string() + ": cannot be read: " + ec.message());
  std::sort(found.begin(), found.end());  // problems in a stable order
  for (const fs::path& file : found) {
    const fs::path relative = file.lexically_relative(dir);
    const auto depth = std::distance(relative.begin(), relative.end());
    const bool served = depth == 2 && FixtureCommands::IsSafeName(relative.begin()->string()) &&
                        FixtureCommands::IsSafeName(relative.stem().string());
    if (served) {
      CheckFile(file, check);
    } else {
      check->problems.push_back(file.string() +
                                ": never served: a fixture is DIR/<module>/<command>.json");
    }
  }
}

}  // namespace

FixtureCheck CheckFixtures(const std::string& path) {
  FixtureCheck check;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::directory) {
    CheckFolder(path, &check);
    if (check.files == 0 && check.problems.empty()) {
      check.problems.push_back(path + ": holds no fixture files (<module>/<command>.json)");
    }
  } else if (status.type() == fs::file_type::regular) {
    CheckFile(path, &check);
  } else {
    check.problems.push_back(
        path + ": " +
        (status.type() == fs::file_type::not_found ? "does not exist" : "is not a file"));
  }
  return check;
}

}  // namespace qkserver
