// The sample's command line: what connects and adds tasks at start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../examples/gui-host/StartOptions.h"

namespace {

// The pointers handed to the parser aim into this by-value copy of the arguments, so the program
// name goes in first: inserting after they were taken could leave them dangling. They end with the
// call, so whatever the tests read from options afterwards must own its text. Unlike main's argv,
// this one has no null pointer at its end; only the count bounds it.
bool Parse(std::vector<std::string> args, StartOptions& options, std::string& error) {
  args.insert(args.begin(), "gui-host");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(&arg[0]);
  return ParseStartOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

TEST(StartOptions, NoArgumentsOpenAnEmptyWindow) {
  StartOptions options;
  std::string error;
  ASSERT_TRUE(Parse({}, options, error)) << error;
  EXPECT_TRUE(options.server.empty());
  EXPECT_TRUE(options.tasks.empty());
  EXPECT_FALSE(options.quitAfterComplete);
  EXPECT_FALSE(options.showUsage);
  EXPECT_EQ(options.deadlineSeconds, 60);
}

// Help is accepted without a server or a task. Fresh options for each spelling keep the flag set
// by the first from passing the second.
TEST(StartOptions, HelpAsksForTheUsageOnly) {
  for (const char* help : {"--help", "/?"}) {
    SCOPED_TRACE(help);
    StartOptions options;
    std::string error;
    ASSERT_TRUE(Parse({help}, options, error)) << error;
    EXPECT_TRUE(options.showUsage);
  }
}

TEST(StartOptions, TasksTakeTheirModeIntervalBodyAndCacheKey) {
  StartOptions options;
  std::string error;
  // Order matters here. m/first comes before --interval 250 and keeps 1000, while n/tick comes
  // after it and gets 250. --cache-key follows r/q:x, and only that task is expected to carry K.
  ASSERT_TRUE(Parse({"--server",
                     "127.0.0.1:8080/api",
                     "--periodic",
                     "m/first",
                     "--once",
                     "m/c:a/b:c",
                     "--interval",
                     "250",
                     "--periodic",
                     "n/tick:",
                     "--refresh",
                     "r/q:x",
                     "--cache-key",
                     "K",
                     "--rows",
                     "rows.txt",
                     "--screenshot",
                     "s.bmp",
                     "--deadline",
                     "9",
                     "--data",
                     "D:\\data",
                     "--quit-after-complete"},
                    options, error))
      << error;
  EXPECT_EQ(options.server, "127.0.0.1:8080/api");
  EXPECT_EQ(options.rowsFile, "rows.txt");
  EXPECT_EQ(options.screenshotFile, "s.bmp");
  EXPECT_EQ(options.dataDir, "D:\\data");
  EXPECT_EQ(options.deadlineSeconds, 9);
  EXPECT_TRUE(options.quitAfterComplete);

  struct Want {
    const char* module;
    const char* command;
    const char* body;
    const char* cacheKey;
    long mode;
    long intervalMs;
  };
  // --interval holds for the periodic tasks after it; the body is all that
  // follows the first colon after the slash.
  const Want want[] = {
      {"m", "first", "", "", DORevEdo::CMD_RUN_PERIODIC, 1000},
      {"m", "c", "a/b:c", "", DORevEdo::CMD_RUN_ONCE, 0},
      {"n", "tick", "", "", DORevEdo::CMD_RUN_PERIODIC, 250},
      {"r", "q", "x", "K", DORevEdo::CMD_RUN_REFRESH, 0},
  };
  // An assertion that stops the test, because the loop below runs to the parsed count and would
  // read past the table if there were more tasks than rows.
  ASSERT_EQ(options.tasks.size(), sizeof want / sizeof want[0]);
  for (size_t i = 0; i < options.tasks.size(); ++i) {
    SCOPED_TRACE(i);
    const TaskSpec& task = options.tasks[i];
    EXPECT_EQ(task.module, want[i].module);
    EXPECT_EQ(task.command, want[i].command);
    EXPECT_EQ(task.body, want[i].body);
    EXPECT_EQ(task.cacheKey, want[i].cacheKey);
    EXPECT_EQ(task.mode, want[i].mode);
    EXPECT_EQ(task.intervalMs, want[i].intervalMs);
  }
}

TEST(StartOptions, BadCommandLinesAreRefusedWithTheReason) {
  struct Case {
    std::vector<std::string> args;
    const char* named;  // the error names this
  };
  // A cache key needs a task before it, so K is refused even though m/c follows. "module/:body"
  // fails because the colon right after the slash leaves the command empty, and "12x" because
  // digits with a tail are no number. A task without a server is refused with the missing option's
  // name, which is not among the arguments.
  const Case cases[] = {
      {{"--server", "h", "--once", "nocommand"}, "nocommand"},
      {{"--server", "h", "--once", "/command"}, "/command"},
      {{"--server", "h", "--once", "module/"}, "module/"},
      {{"--server", "h", "--once", "module/:body"}, "module/:body"},
      {{"--interval", "0"}, "--interval"},
      {{"--interval", "12x"}, "--interval"},
      {{"--deadline", "-1"}, "--deadline"},
      {{"--cache-key", "K", "--server", "h", "--once", "m/c"}, "--cache-key"},
      {{"--once", "m/c"}, "--server"},
      {{"--server", "h", "--quit-after-complete"}, "--quit-after-complete"},
      {{"--bogus", "x"}, "--bogus"},
      {{"--server"}, "--server"},
      {{"h:8080"}, "h:8080"},
  };
  for (const Case& c : cases) {
    // Reads both ends of the list, so each case needs at least one argument; a lone one is shown
    // twice.
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    StartOptions options;
    std::string error;
    EXPECT_FALSE(Parse(c.args, options, error));
    // Looks for the name anywhere in the message, which leaves the rest of the wording free to
    // change.
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
  }
}

}  // namespace
