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

// The fixed time that answers are built from, so expiry times can be compared exactly as kNow plus
// the fixture's seconds.
constexpr std::time_t kNow = 1706700000;

// Joins the frames into one body and parses it again, so tests compare what a client would read
// and not how the answer was put together.
ReadResult Read(const Answer& answer) {
  std::string body;
  for (const auto& frame : answer.frames) body += frame;
  return qkframes::ReadFrames(body);
}

// Builds the answer without a server or a file. The default etag is the wire time of 0, which no
// fixture here uses, so a 304 for a current etag comes only when a test passes the matching value.
// Without a faults object, a local one takes the settings and is dropped.
Answer FromJson(const std::string& json, const std::string& etag = FormatWireTime(0),
                Faults* faults = nullptr) {
  CommandContext context;
  context.now = kNow;
  context.request.params.etag = etag;
  Faults unused;
  return FixtureCommands::FromJson(json, context, faults ? faults : &unused);
}

// Returns the message of the refusal, or "accepted" if there was none, so a text that should have
// been refused fails the comparison with a readable result. Other exception types are not caught
// and fail the test.
std::string Refusal(const std::string& json) {
  try {
    FromJson(json);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "accepted";
}

// Each of the three ways to write a part gives one frame, and the expiry, etag and extra headers
// are repeated on every frame. The base64 text stands for the bytes 0 to 4.
TEST(FixtureFormatTest, PartsAsTextBase64AndGzip) {
  ReadResult read = Read(FromJson(R"({
    "parts": ["plain", {"base64": "AAECAwQ="}, {"text": "zipped", "gzip": true}],
    "expire": 30, "etag": "20240131-120000", "headers": {"X-DESCENCODING": "utf-8"}})"));
  ASSERT_EQ(read.frames.size(), 3u);
  EXPECT_FALSE(read.frames[0].binary);
  EXPECT_EQ(read.frames[0].data, "plain");
  EXPECT_TRUE(read.frames[1].binary);  // 0x03 and 0x04 need a binary frame
  EXPECT_EQ(read.frames[1].data, std::string("\0\1\2\3\4", 5));
  EXPECT_TRUE(read.frames[2].binary);
  // The reader has already inflated the part, so the original text is compared, not the gzip
  // bytes.
  EXPECT_EQ(read.frames[2].data, "zipped");
  for (const auto& f : read.frames) {
    // Without a "total" in the fixture, the total is the number of parts.
    EXPECT_EQ(f.Value("X-TOTALNO"), "3");
    EXPECT_EQ(f.Value("X-EXPIRE"), FormatWireTime(kNow + 30));
    EXPECT_EQ(f.Value("X-ETAG"), "20240131-120000");
    EXPECT_EQ(f.Value("X-DESCENCODING"), "utf-8");
  }
}

TEST(FixtureFormatTest, DefaultGzipTotalAndCodes) {
  // The gzip setting beside "parts" applies to parts that do not set their own, and "total"
  // replaces the count: two frames are sent, yet each may claim to be one of 5.
  ReadResult read = Read(FromJson(R"({"parts": ["a", "b"], "gzip": true, "total": 5})"));
  ASSERT_EQ(read.frames.size(), 2u);
  EXPECT_TRUE(read.frames[0].binary);
  EXPECT_EQ(read.frames[1].Value("X-TOTALNO"), "5");
  EXPECT_FALSE(read.frames[0].Has("X-EXPIRE"));

  // A code other than 200 needs no parts: it gives one frame, which still carries the expiry.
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
  // An etag may be given as seconds as well as in wire time text.
  const char* json = R"({"parts": ["v1"], "etag": 1706600000, "expire": 60})";
  EXPECT_EQ(Read(FromJson(json)).frames[0].Value("X-CODE"), "200");
  // The request now carries the fixture's own etag, so one 304 frame replaces the parts. It
  // repeats the etag.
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
  // The base64 text decodes to 02 03 01, and those bytes are sent as they are, with no framing
  // added. That is why the test looks at answer.frames directly and does not parse them with Read.
  EXPECT_EQ(answer.frames[0], "\x02\x03\x01");
  // Fault settings are not part of the answer; they come back through the separate object passed
  // in.
  EXPECT_EQ(faults.dripBytes, 2u);
  EXPECT_TRUE(faults.garbage);
}

TEST(FixtureFormatTest, RefusesWhatItCannotServe) {
  struct Case {
    const char* json;
    const char* reason;
  };
  // Each reason is only a piece of the expected message. Positions count from 0, so
  // "then[1].parts[0]" is the first part of the second follow-up answer. The part "AwQ=" holds the
  // bytes 03 and 04, which a text frame cannot carry, so setting gzip to false on it is refused.
  // The header value with a line break would otherwise add a second header line. The last text is
  // well formed and is refused only because the request fits none of its cases.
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
      {R"({"parts": ["a"], "then": {"parts": ["b"]}})", "then must be a non-empty array"},
      {R"({"parts": ["a"], "then": []})", "then must be a non-empty array"},
      {R"({"parts": ["a"], "then": [{"parts": ["b"]}, {"parts": [1]}]})",
       "then[1].parts[0] must be a string or an object"},
      {R"({"parts": ["a"], "then": [{"parts": ["b"], "then": []}]})",
       "then[0]: unknown key 'then'"},
      {R"({"parts": ["a"], "match": {"bodyy": "x"}})", "match: unknown key 'bodyy'"},
      {R"({"parts": ["a"], "match": {"body": 1}})", "match.body must be a string"},
      {R"({"parts": ["a"], "match": {"params": {"X-Name": "a"}}})", "unknown parameter 'X-Name'"},
      {R"({"parts": ["a"], "match": {"body_base64": "*"}})", "match.body_base64: not base64"},
      {R"({"cases": []})", "cases must be a non-empty array"},
      {R"({"cases": [{"parts": ["a"]}], "parts": ["b"]})", "cases stands alone"},
      {R"({"cases": [{"parts": ["a"]}, {"code": "x"}]})", "cases[1].code must be a whole number"},
      {R"({"cases": [{"match": {"query": "a"}, "parts": ["a"]}]})", "no case matches"},
  };
  for (const Case& c : cases) {
    std::string why = Refusal(c.json);
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.json << " -> " << why;
  }
}

TEST(FixtureFormatTest, NamesThatCouldLeaveTheFolderAreNeverLookedUp) {
  // These cover the empty name, names starting with a dot, both kinds of slash, the colon of a
  // drive letter and a control character. A space inside a name is allowed, as the check below
  // shows.
  for (const char* bad : {"", ".", "..", ".hidden", "a/b", "a\\b", "c:", "tab\t"}) {
    EXPECT_FALSE(FixtureCommands::IsSafeName(bad)) << bad;
  }
  EXPECT_TRUE(FixtureCommands::IsSafeName("my command"));
}

// Runs a server on a temporary fixtures folder that belongs to the one test. The folders shop and
// demo exist before the server starts.
class FixtureServerTest : public ServerTest {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("qkcmd-fixtures-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "shop");
    fs::create_directories(dir / "demo");
    // The folder has to be set before StartServer, which starts the server with these options.
    options.fixturesDir = dir.string();
    StartServer();
  }
  void TearDown() override {
    // Stopping the server first means no request can still be reading the folder while it is
    // deleted.
    server->Stop();
    fs::remove_all(dir);
  }
  // Unlike a helper that makes folders, this one needs the parent to exist: a file outside shop
  // and demo would silently not be written, since the stream reports no error by itself. The file
  // is closed when the statement ends, so the next request reads the whole text.
  void Write(const fs::path& file, const std::string& text) {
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

  // The server keeps running; the next request must already get the new text, with one frame where
  // there were two.
  Write("shop/list.json", R"({"parts": ["plums"]})");
  read = Run(call).Frames();
  ASSERT_EQ(read.frames.size(), 1u);
  EXPECT_EQ(read.frames[0].data, "plums");
  // Both requests count, whichever version of the file answered them.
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
  // The fault closes the connection after three bytes of the body. Status and headers come before
  // the body, so the client still has them, but it reports an error because the body is
  // incomplete.
  EXPECT_EQ(reply.body.size(), 3u);
  EXPECT_NE(reply.error, httplib::Error::Success);
}

TEST_F(FixtureServerTest, FixturesOverrideDemoCommandsAndBadFilesSayWhy) {
  // The module demo has a built-in clock command, and a file of the same name takes its place.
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

  // A missing file is answered as an unknown command, while a file that cannot be used names its
  // own error with status 500.
  call.command = "missing";
  EXPECT_EQ(Run(call).qkError, "unknown command shop/missing");
}

TEST_F(FixtureServerTest, CasesAnswerByWhatTheRequestCarries) {
  // Cases are tried from the top and the first match answers. The last one has no match and so
  // takes any request; a case placed after it would never be reached.
  Write("shop/pick.json", R"({"cases": [
    {"match": {"body": "exact"}, "parts": ["by body"]},
    {"match": {"body_contains": "needle"}, "parts": ["by part of the body"]},
    {"match": {"body_base64": "AAE="}, "parts": ["by bytes"]},
    {"match": {"params": {"X-Lang": "DE", "X-UID": "u7"}}, "parts": ["by parameters"]},
    {"match": {"appid": "other-app"}, "parts": ["by APPID"]},
    {"match": {"query": "v=2"}, "parts": ["by query"]},
    {"parts": ["by default"]}]})");
  // Without such a default, a request that fits no case gets a 404.
  Write("shop/only.json", R"({"cases": [{"match": {"body": "this"}, "parts": ["this"]}]})");
  struct Case {
    const char* command;
    std::string body;
    std::string lang, uid, appId, query;
    int status;
    std::string answer;
  };
  // "body" compares the whole body, so "exactly" does not match "exact" and falls to the default.
  // "hay needle hay" matches because body_contains looks for a part only.
  const Case cases[] = {
      {"pick", "exact", "TW", "uid", "testapp", "", 200, "by body"},
      {"pick", "exactly", "TW", "uid", "testapp", "", 200, "by default"},
      {"pick", "hay needle hay", "TW", "uid", "testapp", "", 200, "by part of the body"},
      {"pick", std::string("\0\1", 2), "TW", "uid", "testapp", "", 200, "by bytes"},
      {"pick", "x", "DE", "u7", "testapp", "", 200, "by parameters"},
      {"pick", "x", "DE", "uid", "testapp", "", 200, "by default"},  // every parameter must match
      {"pick", "x", "TW", "uid", "other-app", "", 200, "by APPID"},
      {"pick", "x", "TW", "uid", "testapp", "v=2", 200, "by query"},
      {"pick", "exact", "DE", "u7", "other-app", "v=2", 200, "by body"},  // the first match wins
      {"only", "this", "TW", "uid", "testapp", "", 200, "this"},
      {"only", "that", "TW", "uid", "testapp", "", 404, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.body + " " + c.lang + " " + c.appId);
    Call call;
    call.module = "shop";
    call.command = c.command;
    call.body = c.body;
    call.params.lang = c.lang;
    call.params.uid = c.uid;
    call.headers = {{"APPID", c.appId}};
    call.query = c.query;
    Reply reply = Run(call);
    EXPECT_EQ(reply.status, c.status);
    // The only row with another status asks for shop/only, so the message can be fixed here. There
    // is no answer frame to compare, so the row ends.
    if (c.status != 200) {
      EXPECT_EQ(reply.qkError, "no case of fixture shop/only matches the request");
      continue;
    }
    ASSERT_EQ(reply.Frames().frames.size(), 1u);
    EXPECT_EQ(reply.Frames().frames[0].data, c.answer);
  }
}

TEST_F(FixtureServerTest, ThenAnswersInTurnPerCaseAndTheLastRepeats) {
  Write("shop/turns.json", R"({"cases": [
    {"match": {"body": "a"}, "parts": ["a1"],
     "then": [{"parts": ["a2"]}, {"code": 500, "desc": "a busy"}]},
    {"parts": ["b1"], "then": [{"parts": ["b2"], "http_status": 503}]}]})");
  // Sums up a reply as HTTP status, X-CODE and text: "503 200 b2" is HTTP status 503 around a good
  // frame holding b2. For other codes the text is the description, since an error frame has no
  // data.
  auto answer = [this](const std::string& body) {
    Call call;
    call.module = "shop";
    call.command = "turns";
    call.body = body;
    Reply reply = Run(call);
    const auto frames = reply.Frames().frames;
    // An ASSERT macro returns without a value and cannot be used in a lambda that returns a
    // string, so a wrong frame count becomes a text that matches nothing expected.
    if (frames.size() != 1) return std::string("(no single frame)");
    const std::string code = frames[0].Value("X-CODE");
    const std::string text = code == "200" ? frames[0].data : frames[0].Value("X-DESC");
    return std::to_string(reply.status) + " " + code + " " + text;
  };
  // The two cases keep their own turns, however the requests interleave.
  const std::pair<const char*, const char*> expected[] = {
      {"a", "200 200 a1"}, {"b", "200 200 b1"},     {"a", "200 200 a2"}, {"a", "200 500 a busy"},
      {"b", "503 200 b2"}, {"a", "200 500 a busy"}, {"b", "503 200 b2"},
  };
  // The order of the rows matters because each call moves its case on by one turn. Case a has
  // three answers, so its third and fourth requests both get "a busy"; case b has two and repeats
  // b2.
  for (const auto& [body, want] : expected) EXPECT_EQ(answer(body), want) << body;

  // An edit starts the turns again.
  Write("shop/turns.json", R"({"parts": ["c1"], "then": [{"parts": ["c2"]}]})");
  // The new file has two answers, so the third request repeats c2.
  EXPECT_EQ(answer("a"), "200 200 c1");
  EXPECT_EQ(answer("a"), "200 200 c2");
  EXPECT_EQ(answer("a"), "200 200 c2");
}

TEST_F(FixtureServerTest, EncodedDotsCannotClimbOutOfTheFolder) {
  Write("demo/secret.json", R"({"parts": ["inside"]})");
  Call call;
  call.module = "..";
  // The encoded slash is decoded before the lookup: the error names the command as demo/secret.
  // The name check must therefore see the decoded text, where ".." and the slash are both refused.
  call.command = "demo%2Fsecret";
  call.body = "x";
  Reply reply = Run(call);
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.qkError, "unknown command ../demo/secret");
}

}  // namespace
}  // namespace servertest
