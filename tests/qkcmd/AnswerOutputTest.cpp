// Where -o and --output-dir put an answer's bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "AnswerOutput.h"

namespace {

namespace fs = std::filesystem;
using qkcmd::AnswerOutput;
using qkcmd::Event;

// Feeds hand-made answer events to AnswerOutput and compares the files it writes with the expected
// bytes, for a single file and for a folder of parts. Each test calls Open first and then Take for
// each event in order of arrival, inside a temporary folder named after the test. Slurp reads in
// binary, and a missing file comes back as an empty string, which fails against the non-empty text
// expected.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The part whose seq equals total completes the answer: Part(2, 2, ...) does, Part(1, 3, ...) does
// not.
Event Part(long seq, long total, const std::string& data) {
  Event e;
  e.seq = seq;
  e.total = total;
  e.complete = seq == total;
  e.fetched = true;
  e.data = data;
  return e;
}

// A failed status without data, used to end an answer before its last part.
Event Failure() {
  Event e;
  e.kind = Event::Kind::kStatus;
  e.code = 500;
  return e;
}

class AnswerOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("qkcmd-output-" +
           std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // An interrupted earlier run may have left files here that would pass for this run's output.
    fs::remove_all(dir);
    fs::create_directory(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir;
};

TEST_F(AnswerOutputTest, AFileGetsEveryCompleteAnswerJoinedAndNoCutOne) {
  const fs::path file = dir / "answer.bin";
  AnswerOutput output(file.string(), "", true);
  std::string error;
  ASSERT_TRUE(output.Open(error)) << error;
  for (const Event& e : {Part(1, 2, "ab"), Part(2, 2, "cd"),     // whole
                         Part(1, 3, "XX"), Failure(),            // cut after part 1
                         Part(1, 2, "ef"), Part(2, 2, "gh")}) {  // whole
    // Take must succeed for the failure event as well: a cut answer is dropped, but it is not an
    // output error.
    ASSERT_TRUE(output.Take(e, error)) << error;
  }
  // The output object is still open here, so a whole answer's bytes must be in the file once Take
  // has returned.
  EXPECT_EQ(Slurp(file), "abcdefgh");
}

TEST_F(AnswerOutputTest, AFolderGetsOneFileAPartAndForAPeriodicRunOneFolderAnAnswer) {
  {
    AnswerOutput output("", (dir / "once").string(), false);
    std::string error;
    ASSERT_TRUE(output.Open(error)) << error;
    ASSERT_TRUE(output.Take(Part(1, 2, "ab"), error));
    ASSERT_TRUE(output.Take(Part(2, 2, "cd"), error));
    EXPECT_EQ(Slurp(dir / "once" / "1.bin"), "ab");
    EXPECT_EQ(Slurp(dir / "once" / "2.bin"), "cd");
  }
  AnswerOutput output("", (dir / "periodic").string(), true);
  std::string error;
  ASSERT_TRUE(output.Open(error)) << error;
  // Each Part(1, 1, ...) is a whole answer, so the folder number moves from 1 to 2 while the file
  // stays 1.bin.
  for (const Event& e : {Part(1, 1, "first"), Part(1, 1, "second")}) {
    ASSERT_TRUE(output.Take(e, error)) << error;
  }
  EXPECT_EQ(Slurp(dir / "periodic" / "1" / "1.bin"), "first");
  EXPECT_EQ(Slurp(dir / "periodic" / "2" / "1.bin"), "second");
}

TEST_F(AnswerOutputTest, MakesTheNamedFolderButNotItsParents) {
  AnswerOutput output("", (dir / "missing" / "parts").string(), false);
  std::string error;
  EXPECT_FALSE(output.Open(error));
  EXPECT_NE(error.find("parent"), std::string::npos) << error;
  // The refused Open must not leave a half-made path behind.
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
