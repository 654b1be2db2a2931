// Fixture commands: the file format, and files served over HTTP.

#include <filesystem>
#include <fstream>
#include <string>

#include "ServerFixture.h"
#include "tools/qkcmd-server/FixtureCommands.h"

namespace servertest {
namespace {

namespace fs = std::filesystem;
using qkframes::FormatWireTime;
using qkframes::ReadResult;
using qkserver::Answer;
using qkserver::CommandContext;
using qkserver::Faults;
using qkserver::FixtureCommands;

// Exercises the JSON fixture format at two levels. The FixtureFormatTest cases mostly hand JSON
// text straight to FixtureCommands::FromJson and decode the frames of its answer, while the
// FixtureServerTest cases write files into a temporary folder and request them from a running
// server. Refusals surface as std::invalid_argument in the first group and as a status with a QK
// error text in the second. Expected expiry times are counted from the fixed kNow, not from the
// wall clock.
constexpr std::time_t kNow = 1706700000;

// Joins the frames into one byte string, as a client would receive them, and decodes that. Bytes
// outside a frame are not reported here, so a test of raw bytes must look at answer.frames itself.
ReadResult Read(const Answer& answer) {
  std::string body;
  for (const auto& frame : answer.frames) body += frame;
  return qkframes::ReadFrames(body);
}

// The default etag is the wire time of second 0, which matches no etag used in these tests, so
// parts are served unless a test passes the current one. With no faults argument the parsed faults
// go into a local object and are dropped.
Answer FromJson(const std::string& json, const std::string& etag = FormatWireTime(0),
                Faults* faults = nullptr) {
  CommandContext context;
  context.now = kNow;
  context.request.params.etag = etag;
  Faults unused;
  return FixtureCommands::FromJson(json, context, faults ? faults : &unused);
}

// Catches std::invalid_argument alone, so another exception type fails the test. The word
// "accepted" contains none of the expected reasons, so a fixture that is wrongly taken also shows
// up as a mismatch.
std::string Refusal(const std::string& json) {
  try {
    FromJson(json);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "accepted";
}

TEST(FixtureFormatTest, PartsAsTextBase64AndGzip) {
  ReadResult read = Read(FromJson(R"({
    "parts": ["plain", {"base64": "AAECAwQ="}, {"text": "zipped", "gzip": true}],
    "expire": 30, "etag": "20240131-120000", "headers": {"X-DESCENCODING": "utf-8"}})"));
  ASSERT_EQ(read.frames.size(), 3u);
  EXPECT_FALSE(read.frames[0].binary);
  EXPECT_EQ(read.frames[0].data, "plain");
  EXPECT_TRUE(read.frames[1].binary);  // 0x03 and 0x04 need a binary frame
  // The length is given because the data starts with a zero byte; without it the expected string
  // would be empty.
  EXPECT_EQ(read.frames[1].data, std::string("\0\1\2\3\4", 5));
  // The text would fit a text frame, so it is the gzip flag that makes this one binary. The reader
  // has already inflated the data.
  EXPECT_TRUE(read.frames[2].binary);
  EXPECT_EQ(read.frames[2].data, "zipped");
  // Top-level settings are repeated on every frame, and with no "total" key X-TOTALNO is the
  // number of parts.
  for (const auto& f : read.frames) {
    EXPECT_EQ(f.Value("X-TOTALNO"), "3");
    EXPECT_EQ(f.Value("X-EXPIRE"), FormatWireTime(kNow + 30));
    EXPECT_EQ(f.Value("X-ETAG"), "20240131-120000");
    EXPECT_EQ(f.Value("X-DESCENCODING"), "utf-8");
  }
}

TEST(FixtureFormatTest, DefaultGzipTotalAndCodes) {
  // The top-level gzip flag applies to parts that set none of their own, and "total" replaces the
  // counted number: two parts are sent, but each may announce five.
  ReadResult read = Read(FromJson(R"({"parts": ["a", "b"], "gzip": true, "total": 5})"));
  ASSERT_EQ(read.frames.size(), 2u);
  EXPECT_TRUE(read.frames[0].binary);
  EXPECT_EQ(read.frames[1].Value("X-TOTALNO"), "5");
  EXPECT_FALSE(read.frames[0].Has("X-EXPIRE"));

  // A code can stand in place of parts and gives a single frame; expire still counts from kNow,
  // here 1706700005.
  read = Read(FromJson(R"({"code": 500, "desc": "busy", "expire": 5})"));
  ASSERT_EQ(read.frames.size(), 1u);
  EXPECT_EQ(read.frames[0].Value("X-CODE"), "500");
  EXPECT_EQ(read.frames[0].Value("X-DESC"), "busy");
  EXPECT_EQ(read.frames[0].Value("X-EXPIRE"), FormatWireTime(kNow + 5));

  read = Read(FromJson(R"({"code": 304})"));
  ASSERT_EQ(read.frames.size(), 1u);
  EXPECT_EQ(read.frames[0].Value("X-CODE"), "304");
}

TEST(FixtureFormatTest, CurrentETagGets304) {
  // The etag is a number of seconds here, where the first test wrote it as a wire time. Both forms
  // end up as a wire time in X-ETAG.
  const char* json = R"({"parts": ["v1"], "etag": 1706600000, "expire": 60})";
  EXPECT_EQ(Read(FromJson(json)).frames[0].Value("X-CODE"), "200");
  ReadResult read = Read(FromJson(json, FormatWireTime(1706600000)));
  ASSERT_EQ(read.frames.size(), 1u);
  EXPECT_EQ(read.frames[0].Value("X-CODE"), "304");
  EXPECT_EQ(read.frames[0].Value("X-ETAG"), FormatWireTime(1706600000));
}

TEST(FixtureFormatTest, HttpStatusQkErrorRawBodyAndFaults) {
  Faults faults;
  Answer answer = FromJson(
      R"({"raw_base64": "AgMB", "http_status": 502, "qk_error": "upstream down",
          "faults": "drip=2,garbage"})",
      FormatWireTime(0), &faults);
  EXPECT_EQ(answer.httpStatus, 502);
  EXPECT_EQ(answer.qkError, "upstream down");
  ASSERT_EQ(answer.frames.size(), 1u);
  EXPECT_EQ(answer.frames[0], "\x02\x03\x01");
  EXPECT_EQ(faults.dripBytes, 2u);
  EXPECT_TRUE(faults.garbage);
}

TEST(FixtureFormatTest, RefusesWhatItCannotServe) {
  struct Case {
    const char* json;
    const char* reason;
  };
  // Reasons are matched as substrings, so they need only the telling part of the message. In the
  // "only a gzip part" case the data is 03 04: left alone such a part becomes a binary frame, but
  // an explicit gzip of false contradicts that and is refused.
  const Case cases[] = {
      {"[1]", "one JSON object"},
      {"{", "not JSON"},
      {R"({"part": ["a"]})", "unknown key 'part'"},
      {R"({})", "non-empty parts"},
      {R"({"parts": []})", "non-empty parts"},
      {R"({"parts": [7]})", "parts[0] must be a string or an object"},
      {R"({"parts": [{"text": "a", "base64": "YQ=="}]})", "exactly one of text and base64"},
      {R"({"parts": [{"base64": "a*=="}]})", "not base64"},
      {R"({"parts": [{"text": "a", "zip": true}]})", "unknown key 'zip'"},
      {R"({"parts": [{"base64": "AwQ=", "gzip": false}]})", "only a gzip part"},
      {R"({"parts": ["a"], "expire": "soon"})", "expire must be whole seconds"},
      {R"({"parts": ["a"], "etag": "yesterday"})", "etag: must be a wire time"},
      {R"({"parts": ["a"], "headers": {"X-A": "a\r\nX-B:b"}})", "cannot stand in a header line"},
      {R"({"parts": ["a"], "faults": "sometimes"})", "unknown fault"},
      {R"({"parts": ["a"], "http_status": 42})", "http_status must be an HTTP status"},
  };
  for (const Case& c : cases) {
    std::string why = Refusal(c.json);
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.json << " -> " << why;
  }
}

TEST(FixtureFormatTest, NamesThatCouldLeaveTheFolderAreNeverLookedUp) {
  // Covers the empty name, a leading dot, both slashes, a colon and a control character. A space
  // inside a name is allowed, as the last check shows.
  for (const char* bad : {"", ".", "..", ".hidden", "a/b", "a\\b", "c:", "tab\t"}) {
    EXPECT_FALSE(FixtureCommands::IsSafeName(bad)) << bad;
  }
  EXPECT_TRUE(FixtureCommands::IsSafeName("my command"));
}

// Runs the server on a folder of its own per test, holding the two module folders shop and demo; a
// file's path below it gives module and command.
class FixtureServerTest : public ServerTest {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("qkcmd-fixtures-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left. The folder is then filled
    // and named in the options before StartServer, which comes last.
    fs::remove_all(dir);
    fs::create_directories(dir / "shop");
    fs::create_directories(dir / "demo");
    options.fixturesDir = dir.string();
    StartServer();
  }
  void TearDown() override {
    // Stop comes first, so that no request is still reading the folder while it is deleted.
    server->Stop();
    fs::remove_all(dir);
  }
  void Write(const fs::path& file, const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the next request goes out.
    std::ofstream(dir / file, std::ios::binary) << text;
  }

  fs::path dir;
};

TEST_F(FixtureServerTest, ServesFilesAndTheirEditsAtOnce) {
  Write("shop/list.json", R"({"parts": ["apples", "pears"], "expire": 10})");
  Call call;
  call.module = "shop";
  call.command = "list";
  call.body = "x";
  ReadResult read = Run(call).Frames();
  ASSERT_EQ(read.frames.size(), 2u);
  EXPECT_EQ(read.frames[1].data, "pears");
  EXPECT_EQ(read.frames[0].Value("X-EXPIRE"), FormatWireTime(kNow + 10));

  // The file is rewritten under the running server; the next answer must show it without a
  // restart.
  Write("shop/list.json", R"({"parts": ["plums"]})");
  read = Run(call).Frames();
  ASSERT_EQ(read.frames.size(), 1u);
  EXPECT_EQ(read.frames[0].data, "plums");
  EXPECT_EQ(server->RequestCount("shop", "list"), 2u);
}

TEST_F(FixtureServerTest, FixtureFaultsAndStatusApply) {
  Write(
      "shop/down.json",
      R"({"parts": ["x"], "http_status": 503, "qk_error": "maintenance", "faults": "close-after=3"})");
  Call call;
  call.module = "shop";
  call.command = "down";
  call.body = "x";
  Reply reply = Run(call);
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(reply.qkError, "maintenance");
  // Status and QK error arrive with the headers, then the body stops after three bytes, so the
  // client reports a transport error as well.
  EXPECT_EQ(reply.body.size(), 3u);
  EXPECT_NE(reply.error, httplib::Error::Success);
}

TEST_F(FixtureServerTest, FixturesOverrideDemoCommandsAndBadFilesSayWhy) {
  Write("demo/clock.json", R"({"parts": ["frozen"]})");
  EXPECT_EQ(Run("clock").Frames().frames[0].data, "frozen");

  Write("shop/broken.json", R"({"parts": ["a"], "colour": "red"})");
  Call call;
  call.module = "shop";
  call.command = "broken";
  call.body = "x";
  Reply reply = Run(call);
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.qkError, "bad fixture shop/broken: unknown key 'colour'");

  // A file that exists but cannot be used gives its reason; a name with no file is just an unknown
  // command.
  call.command = "missing";
  EXPECT_EQ(Run(call).qkError, "unknown command shop/missing");
}

TEST_F(FixtureServerTest, EncodedDotsCannotClimbOutOfTheFolder) {
  Write("demo/secret.json", R"({"parts": ["inside"]})");
  Call call;
  call.module = "..";
  call.command = "demo%2Fsecret";
  call.body = "x";
  Reply reply = Run(call);
  EXPECT_EQ(reply.status, 404);
  // The message shows a plain slash, so %2F was already decoded when the name was turned down.
  EXPECT_EQ(reply.qkError, "unknown command ../demo/secret");
}

}  // namespace
}  // namespace servertest
