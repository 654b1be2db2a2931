// Checking fixture files without serving them: every problem named by its
// file and the line of the value at fault.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/qkcmd-server/FixtureCheck.h"

namespace servertest {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own under the system's temporary directory. Its name holds the
// process id and the test name, so tests running side by side in separate processes do not see
// each other's files.
class FixtureCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("qkcmd-check-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an aborted run whose process id has come round again would add stray files
    // to the counts.
    fs::remove_all(dir);
    fs::create_directories(dir / "shop");
  }
  void TearDown() override { fs::remove_all(dir); }
  // Creates missing parent folders, so a test can put a file at any depth. The stream is a
  // temporary: it is flushed and closed at the end of its statement, before the check reads the
  // file. The full path is returned because the problems begin with it.
  fs::path Write(const fs::path& file, const std::string& text) {
    fs::create_directories((dir / file).parent_path());
    std::ofstream(dir / file, std::ios::binary) << text;
    return dir / file;
  }

  fs::path dir;
};

TEST_F(FixtureCheckTest, GoodFilesPass) {
  Write("shop/list.json", "{\"parts\": [\"a\"], \"then\": [{\"code\": 500}]}");
  Write("shop/pick.json",
        R"({"cases": [{"match": {"params": {"X-Lang": "EN"}}, "parts": ["en"]}, {"code": 304}]})");
  Write("shop/notes.txt", "not a fixture, not looked at");
  qkserver::FixtureCheck check = qkserver::CheckFixtures(dir.string());
  EXPECT_EQ(check.files, 2u);
  // The streamed message is evaluated only when the expectation fails, so front() is not called on
  // an empty list.
  EXPECT_TRUE(check.problems.empty()) << check.problems.front();

  // A single file may be named instead of a folder.
  check = qkserver::CheckFixtures((dir / "shop/list.json").string());
  EXPECT_EQ(check.files, 1u);
  EXPECT_TRUE(check.problems.empty());
}

TEST_F(FixtureCheckTest, EachBadFileIsNamedWithTheLineAtFault) {
  struct Case {
    const char* text;
    int line;
    const char* reason;
  };
  const Case cases[] = {
      {"{\n  \"parts\": [\"a\",\n", 3, "not JSON: "},
      {"{\n  \"parts\": [\"a\"],\n  \"colour\": \"red\"\n}", 3, "unknown key 'colour'"},
      {"{\n  \"parts\": [\n    \"a\",\n    7\n  ]\n}", 4, "parts[1] must be a string or an object"},
      {"{\"parts\": [\"a\"],\n \"then\": [\n  {\"parts\": [\"b\"]},\n  {\"expire\": \"soon\",\n"
       "   \"parts\": [\"c\"]}]}",
       4, "then[1].expire must be whole seconds"},
      {"{\"cases\": [\n {\"parts\": [\"a\"]},\n {\"match\":\n  {\"bodyy\": \"x\"}, \"parts\": "
       "[\"b\"]}]}",
       4, "cases[1].match: unknown key 'bodyy'"},
      {"{\"parts\": [\"a\"],\n\n \"faults\": \"sometimes\"}", 3,
       "faults: fault 'sometimes': unknown fault"},
      {"[\n1]", 1, "the file must hold one JSON object"},
      {"", 1, "not JSON: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case overwrites the same file, which keeps the expected number of problems at one.
    const fs::path file = Write("shop/bad.json", c.text);
    const qkserver::FixtureCheck check = qkserver::CheckFixtures(dir.string());
    ASSERT_EQ(check.problems.size(), 1u);
    const std::string where = file.string() + ":" + std::to_string(c.line) + ": ";
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(check.problems[0].rfind(where, 0), 0u) << check.problems[0];
    EXPECT_NE(check.problems[0].find(c.reason), std::string::npos) << check.problems[0];
  }
}

TEST_F(FixtureCheckTest, PathsTheServerWouldNeverServeAreProblems) {
  Write("shop/good.json", R"({"parts": ["a"]})");
  const fs::path loose = Write("loose.json", R"({"parts": ["a"]})");
  const fs::path deep = Write("shop/more/deep.json", R"({"parts": ["a"]})");
  const fs::path hidden = Write(".hidden/x.json", R"({"parts": ["a"]})");
  const qkserver::FixtureCheck check = qkserver::CheckFixtures(dir.string());
  // Only shop/good.json counts as a file; the three misplaced ones are reported but not counted.
  EXPECT_EQ(check.files, 1u);
  ASSERT_EQ(check.problems.size(), 3u);
  for (const fs::path& file : {hidden, loose, deep}) {
    EXPECT_NE(std::find(check.problems.begin(), check.problems.end(),
                        file.string() + ": never served: a fixture is DIR/<module>/<command>.json"),
              check.problems.end())
        << file;
  }

  const struct {
    std::string path;
    const char* reason;
  } missing[] = {{(dir / "nothing").string(), ": does not exist"},
                 {(dir / "shop/more").string(), ": holds no fixture files"}};
  // This leaves shop/more in place but empty, so it must be reported differently from a path that
  // does not exist.
  fs::remove(deep);
  for (const auto& c : missing) {
    const qkserver::FixtureCheck none = qkserver::CheckFixtures(c.path);
    ASSERT_EQ(none.problems.size(), 1u) << c.path;
    EXPECT_EQ(none.problems[0].rfind(c.path + c.reason, 0), 0u) << none.problems[0];
  }
}

}  // namespace
}  // namespace servertest
