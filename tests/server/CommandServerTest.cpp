// The reference server driven over HTTP: demo commands, request checks,
// versioned answers, the request log, start and stop.

#include <gmock/gmock.h>

#include <future>
#include <string>

#include "ServerFixture.h"
#include "tools/qkcmd-server/DemoCommands.h"

namespace servertest {
namespace {

using qkframes::FormatWireTime;
using qkframes::ReadFrame;
using qkframes::ReadResult;
using qkserver::DemoCommands;

// Every frame well formed and nothing else in the body.
void ExpectClean(const ReadResult& read) {
  // Noise is what lies outside frames and incomplete bytes are a frame that breaks off; both must
  // be zero for the body to consist of whole frames alone.
  EXPECT_EQ(read.noiseBytes, 0u);
  EXPECT_EQ(read.incompleteBytes, 0u);
  for (const ReadFrame& f : read.frames) EXPECT_TRUE(f.checkOk);
}

class CommandServerTest : public ServerTest {
 protected:
  // Starts the server with the fixture's unchanged options. Tests that need other options derive
  // from ServerTest and call StartServer themselves.
  void SetUp() override { StartServer(); }
};

TEST_F(CommandServerTest, EchoReturnsTheBodyInOneTextPart) {
  Reply reply = Run("echo", "hello");
  EXPECT_EQ(reply.status, 200);
  EXPECT_FALSE(reply.qkError);
  ReadResult read = reply.Frames();
  ExpectClean(read);
  ASSERT_EQ(read.frames.size(), 1u);
  const ReadFrame& f = read.frames[0];
  EXPECT_FALSE(f.binary);
  EXPECT_EQ(f.type, FrameFormat::kContentType);
  // The order of the header lines matters here: Value would find X-CODE anywhere, so the first
  // line is checked by position.
  EXPECT_EQ(f.lines.front().first, "X-CODE");
  EXPECT_EQ(f.Value("X-CODE"), "200");
  EXPECT_EQ(f.Value("X-SEQNO"), "1");
  EXPECT_EQ(f.Value("X-TOTALNO"), "1");
  EXPECT_EQ(f.Value("X-COMPLETE"), "1");
  // Expected times are computed from kNow, which the server uses as its current time, so the
  // comparison can be exact.
  EXPECT_EQ(f.Value("X-EXPIRE"), FormatWireTime(kNow + DemoCommands::kEchoLifetime));
  EXPECT_FALSE(f.Has("X-ETAG"));
  EXPECT_EQ(f.data, "hello");
}

TEST_F(CommandServerTest, EchoSendsBytesThatTextCannotHoldAsGzipAndLongBodiesInParts) {
  // The explicit length keeps the zero byte; built from the literal alone, the string would end
  // before it. Such bytes make the server choose a binary gzip frame instead of a text one.
  std::string binary("a\x03\x04\0z", 5);
  ReadResult read = Run("echo", binary).Frames();
  ASSERT_EQ(read.frames.size(), 1u);
  EXPECT_TRUE(read.frames[0].binary);
  EXPECT_TRUE(read.frames[0].inflated);
  EXPECT_EQ(read.frames[0].data, binary);

  std::string longBody;
  // The repeating alphabet makes lost, doubled or swapped stretches visible when the parts are
  // joined again.
  for (int i = 0; i < 150000; ++i) longBody.push_back(static_cast<char>('a' + i % 26));
  read = Run("echo", longBody).Frames();
  ExpectClean(read);
  ASSERT_EQ(read.frames.size(), 3u);
  std::string joined;
  for (size_t i = 0; i < read.frames.size(); ++i) {
    const ReadFrame& f = read.frames[i];
    EXPECT_EQ(f.Value("X-SEQNO"), std::to_string(i + 1));
    EXPECT_EQ(f.Value("X-TOTALNO"), "3");
    // X-COMPLETE is present on the last part alone, at index 2, while every part carries the
    // total.
    EXPECT_EQ(f.Has("X-COMPLETE"), i == 2);
    EXPECT_LE(f.data.size(), qkserver::kMaxTextPart);
    joined += f.data;
  }
  EXPECT_EQ(joined, longBody);

  // An empty echo is refused inside the protocol: the answer still holds one frame, and the
  // failure is its X-CODE.
  Reply empty = Run("echo", "");
  ASSERT_EQ(empty.Frames().frames.size(), 1u);
  EXPECT_EQ(empty.Frames().frames[0].Value("X-CODE"), "500");
}

TEST_F(CommandServerTest, ClockTellsTheServerTimeAndExpiresSoon) {
  ReadResult read = Run("clock").Frames();
  ASSERT_EQ(read.frames.size(), 1u);
  EXPECT_EQ(read.frames[0].data, FormatWireTime(kNow));
  // The lifetime is one second, so the expiry is the very next time value after the one reported
  // in the data.
  EXPECT_EQ(read.frames[0].Value("X-EXPIRE"), FormatWireTime(kNow + 1));
}

TEST_F(CommandServerTest, QuotesComeAsGzipPartsWithTheirCount) {
  ReadResult read = Run("quotes").Frames();
  ExpectClean(read);
  const auto& quotes = DemoCommands::Quotes();
  ASSERT_EQ(read.frames.size(), quotes.size());
  // Each quote travels in a frame of its own, so frame i must hold quote i and the sequence number
  // i + 1.
  for (size_t i = 0; i < quotes.size(); ++i) {
    const ReadFrame& f = read.frames[i];
    EXPECT_TRUE(f.binary);
    EXPECT_TRUE(f.inflated);
    EXPECT_EQ(f.data, quotes[i]);
    EXPECT_EQ(f.Value("X-SEQNO"), std::to_string(i + 1));
    EXPECT_EQ(f.Value("X-TOTALNO"), std::to_string(quotes.size()));
    // The ETag is the version time written in wire form, the same on every part, which is what
    // lets a client send it back later.
    EXPECT_EQ(f.Value("X-ETAG"), FormatWireTime(server->VersionTime()));
  }
}

TEST_F(CommandServerTest, VersionedCommandsAnswer304WhileTheETagIsCurrent) {
  for (const char* command : {"quotes", "versioned"}) {
    SCOPED_TRACE(command);
    // Set again for each command, because the end of the previous round moved the version to kNow.
    server->SetVersionTime(kNow - 100);
    Reply first = Run(command);
    ASSERT_FALSE(first.Frames().frames.empty());
    std::string etag = first.Frames().frames[0].Value("X-ETAG");
    EXPECT_EQ(etag, FormatWireTime(kNow - 100));

    Call again;
    again.command = command;
    again.body = "x";
    // Sending back the ETag just received is what asks for the short answer.
    again.params.etag = etag;
    ReadResult read = Run(again).Frames();
    ExpectClean(read);
    ASSERT_EQ(read.frames.size(), 1u);
    EXPECT_EQ(read.frames[0].Value("X-CODE"), "304");
    EXPECT_EQ(read.frames[0].Value("X-ETAG"), etag);
    EXPECT_TRUE(read.frames[0].Has("X-EXPIRE"));
    // A 304 frame renews the expiry and repeats the ETag but has no data at all, which differs
    // from having empty data.
    EXPECT_FALSE(read.frames[0].hasData);

    // A new version, or an ETag a second off, gets the whole answer again.
    again.params.etag = FormatWireTime(kNow - 99);
    // The comparison is for equality, not for age: kNow - 99 is newer than the version kNow - 100
    // and still gets the full answer.
    EXPECT_EQ(Run(again).Frames().frames[0].Value("X-CODE"), "200");
    server->SetVersionTime(kNow);
    // Now the client's ETag is the old one and the server's version has moved on.
    again.params.etag = etag;
    EXPECT_EQ(Run(again).Frames().frames[0].Value("X-CODE"), "200");
  }
}

TEST_F(CommandServerTest, BigStreamsItsSizeInGzipFramesOfAtMost64KiB) {
  struct Case {
    std::string body, query;
    size_t size, chunk;
    bool text;
  };
  // Size and chunk may come from the body or from the query, with K meaning 1024. Blanks around
  // the body are ignored, gzip is the default encoding, and "text" switches to text frames.
  const Case cases[] = {{"200K", "", 200 * 1024, DemoCommands::kBigDefaultChunk, false},
                        {" 1000 300\n", "", 1000, 300, false},
                        {"", "size=1000&chunk=1000", 1000, 1000, false},
                        {"96K 96K", "", 96 * 1024, 96 * 1024, false},
                        {"1000 300 gzip", "", 1000, 300, false},
                        {"130000 60000 text", "", 130000, 60000, true},
                        {"", "size=1000&chunk=1000&encoding=text", 1000, 1000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body + "?" + c.query);
    Call call;
    call.command = "big";
    call.body = c.body;
    call.query = c.query;
    Reply reply = Run(call);
    EXPECT_EQ(reply.status, 200);
    ReadResult read = reply.Frames();
    ExpectClean(read);
    // Division rounded up: 1000 bytes in chunks of 300 give (1000 + 299) / 300 = 4 parts, while
    // 1000 in chunks of 1000 give exactly 1.
    size_t parts = (c.size + c.chunk - 1) / c.chunk;
    ASSERT_EQ(read.frames.size(), parts);
    size_t total = 0;
    for (size_t i = 0; i < parts; ++i) {
      const ReadFrame& f = read.frames[i];
      long seq = static_cast<long>(i + 1);
      EXPECT_EQ(f.binary, !c.text);
      EXPECT_TRUE(f.checkOk);
      // The limit applies to the payload as sent, so for gzip frames it bounds the compressed
      // size; the inflated chunk may be larger, as with 96K.
      EXPECT_LE(f.payload.size(), FrameFormat::kMaxBinaryPayload);
      EXPECT_EQ(f.Value("X-SEQNO"), std::to_string(seq));
      EXPECT_EQ(f.Value("X-TOTALNO"), std::to_string(parts));
      // Full chunks except for the last, which takes the rest: for 1000 and 300 the fourth part
      // has 1000 - 900 = 100 bytes.
      size_t length = std::min(c.chunk, c.size - i * c.chunk);
      ASSERT_EQ(f.inflated, !c.text);
      // The content of a part depends on just its number and length, so the expected bytes can be
      // generated here without keeping the whole answer.
      EXPECT_EQ(f.data, DemoCommands::BigPartData(seq, length));
      total += f.data.size();
    }
    EXPECT_EQ(total, c.size);
  }
}

TEST_F(CommandServerTest, BigRefusesSizesItCannotServe) {
  // Covers zero and unreadable sizes, an unknown unit, sizes or chunks beyond the limit, and an
  // unknown encoding. The chunk limit is tighter for text: 64K is refused there, while the test
  // above gets 96K served as gzip.
  for (const char* body :
       {"0", "abc", "5G", "1M 0", "1M 200K", "12Q", "1M 64K text", "1M 1K zip"}) {
    Call call;
    call.command = "big";
    call.body = body;
    // A refusal comes as a single frame with a description, not as a broken or empty stream.
    ReadResult read = Run(call).Frames();
    ASSERT_EQ(read.frames.size(), 1u) << body;
    EXPECT_EQ(read.frames[0].Value("X-CODE"), "500") << body;
    EXPECT_FALSE(read.frames[0].Value("X-DESC").empty()) << body;
  }
}

TEST_F(CommandServerTest, FailAnswersCode500WithADescription) {
  // An empty body selects the default description. The line end after "server busy" is trimmed,
  // since the description has to fit on one header line.
  for (auto [body, desc] : {std::pair<std::string, std::string>{"", "demo failure"},
                            {"server busy\r\n", "server busy"}}) {
    ReadResult read = Run("fail", body).Frames();
    ExpectClean(read);
    ASSERT_EQ(read.frames.size(), 1u);
    EXPECT_EQ(read.frames[0].Value("X-CODE"), "500");
    EXPECT_EQ(read.frames[0].Value("X-DESC"), desc);
    EXPECT_FALSE(read.frames[0].hasData);
  }
}

TEST_F(CommandServerTest, ParamsReflectsTheRequest) {
  Call call;
  call.command = "params";
  call.body = "four";
  call.params.cacheKey = "ck";
  call.params.lang = "EN";
  ReadResult read = Run(call).Frames();
  ASSERT_EQ(read.frames.size(), 1u);
  // The lines follow the order of the parameter block, with the application first and the body's
  // length last. Even the token is echoed as it came.
  EXPECT_EQ(read.frames[0].data,
            std::string("APPID:testapp\nX-CacheKey:ck\nX-ETag:") + FormatWireTime(0) +
                "\nX-Lang:EN\nX-UID:uid\nX-Token:" + kToken + "\nbody:4 bytes\n");
}

TEST_F(CommandServerTest, BadRequestsGet400WithAReason) {
  struct Case {
    const char* what;
    std::map<std::string, std::optional<std::string>> headers;
    std::optional<std::string> rawBody;
    qkframes::CommandParams params;
    std::string error;
  };
  // The values are given by position: cache key, ETag, language, user and token. Each bad variant
  // copies them and spoils a single one, so no other check can be the reason for the 400.
  const qkframes::CommandParams good{"key", FormatWireTime(0), "TW", "uid", kToken};
  qkframes::CommandParams badToken = good, upperToken = good, badETag = good;
  badToken.token = "not-a-guid";
  // Valid in shape but in capitals; the server accepts a token in lower case only.
  upperToken.token = "0123ABCD-0123-4567-89AB-0123456789AB";
  badETag.etag = "yesterday";
  // In the header map a value replaces a header and nullopt removes it. A raw body is sent in
  // place of the one built from the parameters, which is how the malformed parameter blocks get
  // through the client.
  const Case cases[] = {
      {"form type", {{"Content-Type", "text/plain"}}, {}, good, "Content-Type must be"},
      {"no app", {{"APPID", std::nullopt}}, {}, good, "missing APPID header"},
      {"no zero", {}, std::string("X-CacheKey:k"), good, "no zero byte"},
      {"4 lines",
       {},
       std::string("X-CacheKey:k\r\nX-ETag:e\r\nX-Lang:TW\r\nX-UID:u") + std::string("\0b", 2),
       good,
       "has 4 lines, expected 5"},
      {"token", {}, {}, badToken, "X-Token 'not-a-guid' is not a GUID"},
      {"upper token", {}, {}, upperToken, "is not a GUID"},
      {"etag", {}, {}, badETag, "X-ETag 'yesterday' is not a time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Call call;
    call.command = "echo";
    call.body = "x";
    call.headers = c.headers;
    call.rawBody = c.rawBody;
    call.params = c.params;
    Reply reply = Run(call);
    EXPECT_EQ(reply.status, 400);
    // An assertion rather than an expectation, because the next line dereferences the optional.
    ASSERT_TRUE(reply.qkError);
    EXPECT_NE(reply.qkError->find(c.error), std::string::npos) << *reply.qkError;
  }

  Call twice;
  twice.command = "echo";
  twice.body = "x";
  // Extra headers are added next to the regular ones, so the request carries Content-Type twice.
  // Even two equal values are refused.
  twice.extraHeaders = {{"Content-Type", "application/x-www-form-urlencoded"}};
  EXPECT_EQ(Run(twice).qkError, "more than one Content-Type header");
  // Refused requests count too: seven cases and the doubled header make 8.
  EXPECT_EQ(server->RequestCount("demo", "echo"), std::size(cases) + 1);
}

TEST_F(CommandServerTest, AMissingCookieStandsForAnEmptyOneWhenNoneIsRequired) {
  Call call;
  call.command = "echo";
  call.body = "x";
  // Removes the header instead of sending it empty. This server has no cookie configured, so the
  // request passes, and the record still tells that none came.
  call.headers = {{"QK-COOKIE", std::nullopt}};
  EXPECT_EQ(Run(call).status, 200);
  ASSERT_FALSE(server->Requests().empty());
  EXPECT_FALSE(server->Requests().back().hasCookie);
  EXPECT_FALSE(server->Requests().back().cookieMatched);
}

TEST_F(CommandServerTest, UnknownCommandsAndPathsGet404WithQkError) {
  Reply reply = Run("nope");
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.qkError, "unknown command demo/nope");

  Call other;
  other.module = "shop";
  other.command = "echo";
  // The error names module and command together, so a known command under a foreign module is
  // unknown as well.
  other.body = "x";
  EXPECT_EQ(Run(other).qkError, "unknown command shop/echo");

  // Percent-encoded segments are decoded; a slash inside one stays in it.
  Call encoded;
  // The path is split before it is decoded. "de%2Fmo" therefore stays one segment and becomes the
  // module "de/mo", rather than shifting the command by one place.
  encoded.module = "de%2Fmo";
  encoded.command = "a%3Fb";
  encoded.body = "x";
  EXPECT_EQ(Run(encoded).qkError, "unknown command de/mo/a?b");
  EXPECT_EQ(server->Requests().back().module, "de/mo");

  // A plain client is used because Run builds complete command paths with their suffix; here the
  // suffix is absent, which makes the path itself unknown.
  httplib::Client client("127.0.0.1", server->Port());
  auto res = client.Post("/DORevEdo/demo/echo", "x", "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(res->get_header_value("QK_Error"), "unknown path /DORevEdo/demo/echo");
  // The path is right this time and the method is wrong, hence 405 instead of 404.
  res = client.Get("/DORevEdo/demo/echo.qksvr");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 405);
  EXPECT_EQ(res->get_header_value("QK_Error"), "commands are sent with POST");
}

TEST_F(CommandServerTest, RecordsEachRequestAndCountsPerCommand) {
  Call call;
  call.command = "echo";
  call.body = std::string("b\0dy", 4);
  call.params.cacheKey = "k1";
  Run(call);
  Run(call);
  Run("clock");
  EXPECT_EQ(server->RequestCount("demo", "echo"), 2u);
  EXPECT_EQ(server->RequestCount("demo", "clock"), 1u);
  EXPECT_EQ(server->RequestCount("demo", "quotes"), 0u);
  EXPECT_EQ(server->RequestCount(), 3u);
  EXPECT_TRUE(server->WaitForRequests(3, std::chrono::milliseconds(0)));
  // One request more than have arrived: the wait has to run out and return false. The call before
  // it needs no time, as its count is already reached.
  EXPECT_FALSE(server->WaitForRequests(4, std::chrono::milliseconds(1)));

  auto records = server->Requests();
  ASSERT_EQ(records.size(), 3u);
  const qkserver::RequestRecord& r = records[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/DORevEdo/demo/echo.qksvr");
  EXPECT_EQ(r.appId, "testapp");
  EXPECT_EQ(r.contentType, "application/x-www-form-urlencoded");
  EXPECT_TRUE(r.paramsOk);
  EXPECT_EQ(r.params.cacheKey, "k1");
  EXPECT_EQ(r.params.token, kToken);
  // The body holds a zero byte, the same byte that ends the parameter block. Splitting must stop
  // at the first one and keep the second as data.
  EXPECT_EQ(r.body, call.body);
  EXPECT_EQ(r.rawBody, qkframes::BuildRequestBody(call.params, call.body));
  EXPECT_EQ(r.httpStatus, 200);
  EXPECT_FALSE(r.cookieMatched);
  using Header = std::pair<std::string, std::string>;
  EXPECT_THAT(r.headers, ::testing::Contains(Header("APPID", "testapp")));
  // The cookie header stays listed so that its presence is visible, but its value is replaced
  // before the record is stored.
  EXPECT_THAT(r.headers, ::testing::Contains(Header("QK-COOKIE", "(hidden)")));
  EXPECT_THAT(r.headers,
              ::testing::Contains(Header("Content-Type", "application/x-www-form-urlencoded")));
  // The HTTP library adds REMOTE_ADDR to a request's headers on its own; the record must hold what
  // the client really sent.
  for (const Header& h : r.headers) EXPECT_NE(h.first, "REMOTE_ADDR");

  auto lines = LogLines();
  ASSERT_EQ(lines.size(), 3u);
  // rfind with position 0 matches at the start alone, so this is a prefix test. What follows the
  // status varies and is left open.
  EXPECT_EQ(lines[0].rfind("POST /DORevEdo/demo/echo.qksvr 200 ", 0), 0u) << lines[0];
}

TEST_F(CommandServerTest, LargeBodiesArriveWholeAndRecordsKeepTheirStart) {
  // Well past the size at which HTTP libraries start to treat form bodies
  // specially.
  std::string body(qkserver::RequestLog::kKeepBody + 4096, 'q');
  // A zero byte inside the body shows that neither the transfer nor the splitting stops at it.
  body[100] = '\0';
  ReadResult read = Run("echo", body).Frames();
  std::string joined;
  for (const ReadFrame& f : read.frames) joined += f.data;
  EXPECT_EQ(joined, body);
  // Just the copy in the record is shortened, to the first kKeepBody bytes. The echo above worked
  // on the full body.
  EXPECT_EQ(server->Requests().back().body, body.substr(0, qkserver::RequestLog::kKeepBody));
}

TEST_F(CommandServerTest, WaitForRequestsWakesWhenOneArrives) {
  // The waiting runs on a second thread while this one sends the request. Whichever comes first,
  // the result is true; the 30 seconds merely bound a failing run.
  auto waiting = std::async(
      std::launch::async, [this] { return server->WaitForRequests(1, std::chrono::seconds(30)); });
  Run("clock");
  EXPECT_TRUE(waiting.get());
}

TEST_F(CommandServerTest, StartFailsOnATakenPortAndStopIsRepeatable) {
  qkserver::ServerOptions clash;
  // The port is taken from the running server, so the clash is certain and needs no fixed number.
  clash.port = server->Port();
  qkserver::CommandServer second(clash);
  std::string error;
  EXPECT_FALSE(second.Start(&error));
  EXPECT_NE(error.find(std::to_string(server->Port())), std::string::npos) << error;
  // Starting the running server again is refused and leaves it running; the Stop below still has
  // something to end.
  EXPECT_FALSE(server->Start(&error));
  EXPECT_EQ(error, "the server already runs");

  server->Stop();
  // The second call finds nothing to stop and has to return quietly.
  server->Stop();
  // A stopped server no longer accepts connections, so the client reports an error instead of a
  // status.
  EXPECT_NE(Run("clock").error, httplib::Error::Success);
  // The same object can be started again after Stop.
  ASSERT_TRUE(server->Start(&error)) << error;
  EXPECT_EQ(Run("clock").status, 200);
}

TEST_F(CommandServerTest, StopRightAfterStartEnds) {
  // Stop may come before the listening thread has got going. That depends on timing, so it is
  // tried 20 times; a missed stop would show as a hanging test.
  for (int i = 0; i < 20; ++i) {
    qkserver::CommandServer quick;
    ASSERT_TRUE(quick.Start());
    quick.Stop();
  }
}

// A client that keeps its connection sends a whole session over it; the
// server closes it only after the number of requests it is set to serve.
TEST_F(ServerTest, KeptAliveConnectionsServeManyRequests) {
  constexpr int kRequests = 40;
  struct Case {
    std::optional<size_t> perConnection;
    int connections;
  };
  // Forty requests at 8 per connection need 40 / 8 = 5 connections, and at 1 per connection all
  // 40. The default has to be high enough for a single one.
  for (const Case& c : {Case{std::nullopt, 1}, Case{8, 5}, Case{1, kRequests}}) {
    SCOPED_TRACE(c.perConnection ? std::to_string(*c.perConnection) : "default");
    // The options outlive a round, so the default is read from a fresh ServerOptions instead of
    // being left at the previous case's value.
    options.keepAliveRequests =
        c.perConnection.value_or(qkserver::ServerOptions{}.keepAliveRequests);
    StartServer();
    int sockets = 0;
    {
      httplib::Client client("127.0.0.1", server->Port());
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      // The client runs this callback for each socket it creates, which makes it a count of
      // connections.
      client.set_socket_options([&sockets](socket_t) { ++sockets; });
      Call call;
      call.command = "echo";
      for (int i = 0; i < kRequests; ++i) {
        call.body = "call " + std::to_string(i);
        ASSERT_EQ(Send(client, call).status, 200) << i;
      }
    }  // closed before the server stops, which would wait for it
    EXPECT_EQ(sockets, c.connections);
    EXPECT_EQ(server->RequestCount("demo", "echo"), static_cast<size_t>(kRequests));
    // Destroys this round's server before StartServer makes the next one with new options and an
    // empty request log.
    server.reset();
  }
}

class CookieTest : public ServerTest {
 protected:
  static constexpr const char* kSecret = "s3cr3t-cookie-value";
  void SetUp() override {
    // Has to be set before StartServer, which hands the options to the server.
    options.cookie = kSecret;
    StartServer();
  }
};

TEST_F(CookieTest, OnlyTheRightCookiePassesAndNoneIsLogged) {
  Call call;
  call.command = "echo";
  call.body = "x";
  call.headers = {{"QK-COOKIE", kSecret}};
  EXPECT_EQ(Run(call).status, 200);
  EXPECT_EQ(server->Requests().back().cookieMatched, true);

  // A different last letter, a mere beginning and a longer value: the cookie must match in case
  // and over its full length.
  for (const char* wrong : {"s3cr3t-cookie-valuE", "s3cr3t", "s3cr3t-cookie-value-and-more"}) {
    call.headers = {{"QK-COOKIE", wrong}};
    Reply reply = Run(call);
    EXPECT_EQ(reply.status, 403) << wrong;
    EXPECT_EQ(reply.qkError, "cookie rejected");
    EXPECT_EQ(server->Requests().back().cookieMatched, false);
  }
  call.headers = {{"QK-COOKIE", std::nullopt}};
  Reply missing = Run(call);
  // A missing cookie is a malformed request and gets 400; a wrong one is well formed but refused
  // with 403.
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.qkError, "missing QK-COOKIE header");

  auto lines = LogLines();
  // One accepted, three rejected and one without a cookie make five lines.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_NE(lines[0].find("cookie:matched"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("cookie:rejected"), std::string::npos) << lines[1];
  // The wrong cookies begin with "s3cr3t" too, so this also shows that rejected values stay out of
  // the log.
  for (const std::string& line : lines) EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
  for (const auto& record : server->Requests()) {
    for (const auto& header : record.headers) {
      EXPECT_EQ(header.second.find("s3cr3t"), std::string::npos) << header.first;
    }
  }
}

}  // namespace
}  // namespace servertest
