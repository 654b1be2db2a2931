// Fault lists, and every fault mode as a client sees it.

#include <future>
#include <string>
#include <vector>

#include "ServerFixture.h"
#include "tools/qkcmd-server/Faults.h"

namespace servertest {
namespace {

using namespace std::chrono_literals;
using qkserver::Faults;

// Parses a list that is meant to be valid. It uses EXPECT because ASSERT cannot be used in a
// function that returns a value; after a failure the caller goes on with whatever was parsed.
Faults Parsed(const std::string& spec) {
  Faults faults;
  std::string error;
  EXPECT_TRUE(qkserver::ParseFaults(spec, &faults, &error)) << spec << ": " << error;
  return faults;
}

TEST(FaultListTest, ParsesEveryFaultAndDescribesItBack) {
  Faults f = Parsed(
      "close-after=10,stall,drip=16:5,bad-checksum=2,garbage,slow-headers=300,"
      "status=503:busy now");
  EXPECT_EQ(f.closeAfter, 10u);
  EXPECT_TRUE(f.stall);
  // Pieces of 16 bytes with 5 ms between them; the number after the colon is the delay.
  EXPECT_EQ(f.dripBytes, 16u);
  EXPECT_EQ(f.dripDelay, 5ms);
  EXPECT_EQ(f.badChecksumFrame, 2);
  EXPECT_TRUE(f.garbage);
  EXPECT_EQ(f.slowHeaders, 300ms);
  EXPECT_EQ(f.httpStatus, 503);
  EXPECT_EQ(f.statusError, "busy now");
  // Describe must yield text that ParseFaults accepts and that leads to the same description
  // again. Texts are compared, so faults that were not set must not appear either.
  EXPECT_EQ(Parsed(f.Describe()).Describe(), f.Describe());

  Faults more = Parsed(
      "redirect=http://127.0.0.1:8080/DORevEdo/a/b.qksvr:307,set-cookie=sid=1; Path=/,"
      "cut-after-frame=0,short-length,pause=700");
  EXPECT_EQ(more.redirectUrl, "http://127.0.0.1:8080/DORevEdo/a/b.qksvr");
  EXPECT_EQ(more.redirectCode, 307);
  // Semicolons, spaces and further equal signs belong to the cookie; the comma ends it.
  EXPECT_EQ(more.setCookie, "sid=1; Path=/");
  EXPECT_EQ(more.cutAfterFrame, 0);
  EXPECT_TRUE(more.shortLength);
  EXPECT_EQ(more.pause, 700ms);
  EXPECT_EQ(Parsed(more.Describe()).Describe(), more.Describe());
  // A port is not a status; a status comes last.
  EXPECT_EQ(Parsed("redirect=http://h:8080").redirectUrl, "http://h:8080");
  // 8080 is left in the URL and the code falls back to 302, whereas the 301 in the next line is
  // taken off as the status.
  EXPECT_EQ(Parsed("redirect=http://h:8080").redirectCode, 302);
  EXPECT_EQ(Parsed("redirect=http://h/:301").redirectCode, 301);
  EXPECT_TRUE(Parsed("set-cookie=a=b").Any());
  // ShapesBody separates faults that change how the body is sent from those that alter just the
  // status or the headers.
  EXPECT_FALSE(Parsed("set-cookie=a=b").ShapesBody());
  EXPECT_TRUE(Parsed("cut-after-frame=2").ShapesBody());

  // Values may be left out for some faults: the first frame gets the bad checksum, and the drip
  // delay is 1 ms.
  EXPECT_EQ(Parsed("bad-checksum").badChecksumFrame, 1);
  EXPECT_EQ(Parsed("drip=4").dripDelay, 1ms);
  EXPECT_TRUE(Parsed("status=404").statusError.empty());
  EXPECT_FALSE(Parsed("").Any());
  EXPECT_FALSE(Parsed("status=200").ShapesBody());
}

TEST(FaultListTest, RefusesWhatItCannotRead) {
  // Missing values, values where none belong, and numbers out of range. Frames are counted from 1
  // for bad-checksum, so 0 is refused there, while cut-after-frame=0 is valid and means no frame
  // at all.
  for (const char* bad :
       {"stal",           "close-after", "close-after=x",   "drip=0",
        "drip=4:x",       "stall=1",     "garbage=yes",     "bad-checksum=0",
        "status=99",      "status=1000", "slow-headers=-5", "status",
        "redirect",       "redirect=",   "redirect=:302",   "redirect=http://a b/",
        "set-cookie",     "set-cookie=", "cut-after-frame", "cut-after-frame=-1",
        "short-length=1", "pause",       "pause=x"}) {
    Faults faults;
    std::string error;
    EXPECT_FALSE(qkserver::ParseFaults(bad, &faults, &error)) << bad;
    // The message has to quote the refused entry, so that it can be found in a long list.
    EXPECT_NE(error.find(bad), std::string::npos) << error;
  }
}

TEST(FaultListTest, SaysWhatEachFaultNeeds) {
  struct Case {
    const char* item;
    const char* reason;
  };
  for (const Case& c : {
           Case{"close-after=x", "needs a byte count"},
           Case{"stall=1", "takes no value"},
           Case{"drip", "needs a piece size"},
           Case{"drip=4:x", "needs a delay in milliseconds"},
           Case{"bad-checksum=0", "needs a frame number"},
           Case{"garbage=", "takes no value"},
           Case{"slow-headers", "needs milliseconds"},
           Case{"status=1:busy", "needs an HTTP status"},
           Case{"redirect=", "needs a URL and maybe a 3xx status"},
           Case{"set-cookie=\x01", "needs a cookie text"},
           Case{"cut-after-frame=x", "needs a frame count"},
           Case{"short-length=1", "takes no value"},
           Case{"pause=3600001", "needs milliseconds"},
           Case{"Stall", "unknown fault"},
       }) {
    Faults faults;
    std::string error;
    EXPECT_FALSE(qkserver::ParseFaults(c.item, &faults, &error)) << c.item;
    EXPECT_EQ(error, "fault '" + std::string(c.item) + "': " + c.reason);
  }
}

TEST(FaultListTest, ListForOneCommandOrForAll) {
  qkserver::FaultSpec spec;
  std::string error;
  ASSERT_TRUE(qkserver::ParseFaultSpec("demo/big:drip=64,garbage", &spec, &error)) << error;
  EXPECT_EQ(spec.module, "demo");
  EXPECT_EQ(spec.command, "big");
  EXPECT_EQ(spec.faults.dripBytes, 64u);
  EXPECT_TRUE(spec.faults.garbage);

  ASSERT_TRUE(qkserver::ParseFaultSpec("status=404:not/here", &spec, &error)) << error;
  // The slash comes after the colon and belongs to the status text, so no command is named. The
  // same spec object still held "demo" from the parse above, which shows that it is reset.
  EXPECT_TRUE(spec.module.empty());
  EXPECT_EQ(spec.faults.statusError, "not/here");

  EXPECT_FALSE(qkserver::ParseFaultSpec("demo/:stall", &spec, &error));
  EXPECT_FALSE(qkserver::ParseFaultSpec("demo/big:nonsense", &spec, &error));
}

class FaultModeTest : public ServerTest {
 protected:
  void SetUp() override {
    StartServer();
    // The reference answer is fetched before any fault is set. The tests compare against its bytes
    // and index its four frames directly, so their number is asserted here.
    clean = Run("quotes");
    ASSERT_EQ(clean.Frames().frames.size(), 4u);
  }

  // Sets the faults for demo/quotes, replacing those of an earlier call, and sends one request. A
  // test can therefore call it several times without clearing in between.
  Reply Faulted(const std::string& spec) {
    server->SetFaults("demo", "quotes", Parsed(spec));
    return Run("quotes");
  }

  Reply clean;
};

TEST_F(FaultModeTest, CloseAfterSendsExactlyThatManyBytes) {
  Reply reply = Faulted("close-after=50");
  // The headers have arrived with status 200 by the time the connection breaks, so the client
  // reports both a status and an error.
  EXPECT_NE(reply.error, httplib::Error::Success);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, clean.body.substr(0, 50));
  EXPECT_EQ(server->Requests().back().faults, "close-after=50");
}

TEST_F(FaultModeTest, DripSendsSmallPiecesOfTheSameBytes) {
  Reply reply = Faulted("drip=7:0");
  EXPECT_EQ(reply.error, httplib::Error::Success);
  EXPECT_EQ(reply.body, clean.body);
  // With at most 7 bytes in a piece, a body of 100 bytes needs more than 14 of them. The delay of
  // 0 keeps the test quick.
  EXPECT_GE(reply.pieces.size(), clean.body.size() / 7);
  for (size_t piece : reply.pieces) EXPECT_LE(piece, 7u);
}

TEST_F(FaultModeTest, BadChecksumSpoilsOnlyTheNamedFrame) {
  auto read = Faulted("bad-checksum=2").Frames();
  auto good = clean.Frames();
  ASSERT_EQ(read.frames.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    // Frame 2 in the fault list is index 1 here. The payload stays intact; just its check value is
    // spoiled.
    EXPECT_EQ(read.frames[i].checkOk, i != 1) << i;
    EXPECT_EQ(read.frames[i].payload, good.frames[i].payload) << i;
  }
}

TEST_F(FaultModeTest, GarbageGoesBeforeEachFrameOnly) {
  Reply reply = Faulted("garbage");
  auto read = reply.Frames();
  auto good = clean.Frames();
  ASSERT_EQ(read.frames.size(), 4u);
  EXPECT_EQ(read.noiseBytes, reply.body.size() - clean.body.size());
  // The same noise goes before each of the four frames, so the total divides by 4. It is also
  // exactly the growth of the body, which rules out any change to the frames.
  EXPECT_EQ(read.noiseBytes % 4, 0u);
  EXPECT_GT(read.noiseBytes, 0u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(read.frames[i].checkOk);
    EXPECT_EQ(read.frames[i].data, good.frames[i].data);
  }
  // Nothing follows the last frame.
  size_t last = good.frames[3].payload.size() + FrameFormat::kBinaryOverhead;
  EXPECT_EQ(reply.body.substr(reply.body.size() - last),
            clean.body.substr(clean.body.size() - last));
}

TEST_F(FaultModeTest, StatusOfChoiceWithOrWithoutQkError) {
  Reply reply = Faulted("status=503:busy");
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(reply.qkError, "busy");
  // The chosen status alters the head alone; the body is still sent in full, even with 503.
  EXPECT_EQ(reply.body, clean.body);
  reply = Faulted("status=404");
  EXPECT_EQ(reply.status, 404);
  // Without a text after the status the header is absent, not empty.
  EXPECT_FALSE(reply.qkError);
}

TEST_F(FaultModeTest, StallSendsHeadersThenNothingUntilStopped) {
  server->SetFaults("demo", "quotes", Parsed("stall"));
  std::promise<void> headers;
  Call call;
  call.command = "quotes";
  call.onHeaders = [&headers] { headers.set_value(); };
  auto pending = std::async(std::launch::async, [&] { return Run(call); });
  // Stop must wait until the headers have reached the client; otherwise the call could end without
  // a status and the test would prove nothing about the stall.
  ASSERT_EQ(headers.get_future().wait_for(30s), std::future_status::ready);
  server->Stop();
  Reply reply = pending.get();
  EXPECT_EQ(reply.status, 200);
  EXPECT_TRUE(reply.body.empty());
  // Stopping the server cuts the stalled answer short, which the client sees as a failed read.
  EXPECT_NE(reply.error, httplib::Error::Success);
}

TEST_F(FaultModeTest, StallsWhoseClientsLeftKeepNoWorker) {
  // More stalls than the server has workers, each given up by its client.
  server->SetFaults("demo", "quotes", Parsed("stall"));
  std::vector<std::future<Reply>> stalls;
  for (int i = 0; i < 40; ++i) {
    stalls.push_back(std::async(std::launch::async, [this] {
      Call call;
      call.command = "quotes";
      // Each client gives up after 200 ms without data and closes its connection; the server has
      // to notice this to free the worker.
      call.readTimeout = 200ms;
      return Run(call);
    }));
  }
  // Taking every result first makes sure that all the clients have left before the next request is
  // sent.
  for (auto& stall : stalls) EXPECT_TRUE(stall.get().body.empty());
  server->ClearFaults();
  // This request can be answered only by a worker that is free again.
  EXPECT_EQ(Run("quotes").body, clean.body);
}

TEST_F(FaultModeTest, SlowHeadersHoldTheStatusLineBack) {
  // An hour in milliseconds, far beyond the client's patience, so the outcome does not depend on
  // timing.
  server->SetFaults("demo", "quotes", Parsed("slow-headers=3600000"));
  Call call;
  call.command = "quotes";
  call.readTimeout = 200ms;
  Reply reply = Run(call);
  EXPECT_EQ(reply.error, httplib::Error::Read);
  // Zero means that not even a status line was read, unlike a stall, where the status is 200.
  EXPECT_EQ(reply.status, 0);

  EXPECT_EQ(Faulted("slow-headers=1").body, clean.body);
}

TEST_F(FaultModeTest, StopEndsEveryDelayAtOnce) {
  // One byte, then an hour's delay: without the stop this answer would practically never end.
  server->SetFaults("demo", "quotes", Parsed("drip=1:3600000"));
  server->SetFaults("demo", "clock", Parsed("slow-headers=3600000"));
  std::promise<void> headers;
  Call dripping;
  dripping.command = "quotes";
  dripping.onHeaders = [&headers] { headers.set_value(); };
  Call slow;
  slow.command = "clock";
  auto first = std::async(std::launch::async, [&] { return Run(dripping); });
  auto second = std::async(std::launch::async, [&] { return Run(slow); });
  ASSERT_EQ(headers.get_future().wait_for(30s), std::future_status::ready);
  // A request is recorded when it arrives and not when it is answered, so the one held before its
  // headers counts as well. Stop is called only once both are under way.
  ASSERT_TRUE(server->WaitForRequests(3, 30s));  // quotes in SetUp, then these two
  server->Stop();
  Reply a = first.get(), b = second.get();
  // The first byte may or may not have got out before the stop; a second one would need the hour
  // to pass.
  EXPECT_LE(a.body.size(), 1u);
  EXPECT_NE(a.error, httplib::Error::Success);
  EXPECT_NE(b.status, 200);
}

TEST_F(FaultModeTest, CommandFaultsReplaceGlobalOnes) {
  server->SetFaults(Parsed("status=500:all"));
  // An empty set of faults is still an entry for this command and shields it from the global one.
  server->SetFaults("demo", "clock", Faults());
  EXPECT_EQ(Run("clock").status, 200);
  EXPECT_EQ(Run("echo").status, 500);
  EXPECT_EQ(Run("echo").qkError, "all");
  // Clears the global faults and those of single commands alike.
  server->ClearFaults();
  EXPECT_EQ(Run("echo").status, 200);
  EXPECT_EQ(Run("quotes").body, clean.body);
}

TEST_F(FaultModeTest, RedirectAnswersWithLocationOnly) {
  struct Case {
    const char* spec;
    int status;
    const char* location;
  };
  for (const Case& c :
       {Case{"redirect=http://127.0.0.1:9/DORevEdo/demo/echo.qksvr", 302,
             "http://127.0.0.1:9/DORevEdo/demo/echo.qksvr"},
        Case{"redirect=http://elsewhere:8080:301", 301, "http://elsewhere:8080"},
        Case{"redirect=/DORevEdo/demo/clock.qksvr:307", 307, "/DORevEdo/demo/clock.qksvr"}}) {
    SCOPED_TRACE(c.spec);
    Reply reply = Faulted(c.spec);
    // The answer is complete with its empty body. The client does not follow the redirect, so the
    // test sees the redirect itself.
    EXPECT_EQ(reply.error, httplib::Error::Success);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.headers.count("Location"), 1u);
    EXPECT_EQ(reply.Header("Location"), std::string(c.location));
    EXPECT_TRUE(reply.body.empty());
    EXPECT_EQ(server->Requests().back().httpStatus, c.status);
  }
}

TEST_F(FaultModeTest, SetCookieAddsTheHeaderAndChangesNothingElse) {
  Reply reply = Faulted("set-cookie=crumb=42; Max-Age=86400; Path=/");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.Header("Set-Cookie"), std::string("crumb=42; Max-Age=86400; Path=/"));
  EXPECT_EQ(reply.body, clean.body);
  EXPECT_EQ(clean.headers.count("Set-Cookie"), 0u);

  // Faults combine: the cookie is also sent with an answer that has no body.
  reply = Faulted("redirect=http://127.0.0.1:9/:302,set-cookie=crumb=43");
  EXPECT_EQ(reply.status, 302);
  EXPECT_EQ(reply.Header("Set-Cookie"), std::string("crumb=43"));
}

TEST_F(FaultModeTest, CutAfterFrameEndsAWholeHttpAnswerAtAFrameBoundary) {
  // The server keeps connections long enough that only the fault closes one.
  server->Stop();
  options.keepAliveSeconds = 3600;
  StartServer();
  const auto good = clean.Frames();
  // Both ends are included: with 0 the answer has a head and no frame, and with 4 the body is
  // complete and the connection is closed all the same.
  for (int k = 0; k <= 4; ++k) {
    SCOPED_TRACE(k);
    server->SetFaults("demo", "quotes", Parsed("cut-after-frame=" + std::to_string(k)));
    // A raw socket is used because the test is about the head as sent and about which side closes
    // the connection.
    RawReply reply = SendRaw(server->Port(), [] {
      Call call;
      call.command = "quotes";
      call.body = "x";
      return call;
    }());
    EXPECT_EQ(reply.head.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_TRUE(reply.closedByServer);
    // With neither a length nor chunking, the end of the connection is the end of the body. To
    // HTTP the answer is therefore whole, and missing frames show only in their numbering.
    EXPECT_FALSE(reply.Header("Content-Length"));
    EXPECT_FALSE(reply.Header("Transfer-Encoding"));
    EXPECT_EQ(reply.Header("Connection"), std::string("close"));
    size_t length = 0;
    for (int i = 0; i < k; ++i)
      length += good.frames[i].payload.size() + FrameFormat::kBinaryOverhead;
    // The first k frames, byte for byte; their lengths are added up above from payload and
    // overhead.
    EXPECT_EQ(reply.body, clean.body.substr(0, length));
    EXPECT_EQ(reply.Frames().incompleteBytes, 0u);
    // The record gets one time for each frame that was sent, so k frames leave k entries.
    EXPECT_EQ(server->Requests().back().frameSentMs.size(), static_cast<size_t>(k));
  }
}

TEST_F(FaultModeTest, ShortLengthPromisesMoreThanTheWholeBody) {
  server->SetFaults("demo", "quotes", Parsed("short-length"));
  Call call;
  call.command = "quotes";
  call.body = "x";
  RawReply reply = SendRaw(server->Port(), call);
  EXPECT_TRUE(reply.closedByServer);
  ASSERT_TRUE(reply.Header("Content-Length"));
  // The promised length exceeds what arrives, although no byte of the body is missing. A client
  // that waits for the full length sees the connection close first.
  EXPECT_GT(std::stoul(*reply.Header("Content-Length")), reply.body.size());
  EXPECT_FALSE(reply.Header("Transfer-Encoding"));
  EXPECT_EQ(reply.body, clean.body);
}

TEST_F(FaultModeTest, PauseHoldsEachNextFrameBackAfterSendingTheLastOneWhole) {
  // An hour's pause: the first frame comes whole, then nothing.
  server->SetFaults("demo", "quotes", Parsed("pause=3600000"));
  Call call;
  call.command = "quotes";
  call.readTimeout = 500ms;
  const auto good = clean.Frames();
  Reply reply = Run(call);
  EXPECT_NE(reply.error, httplib::Error::Success);
  // Exactly one frame: the pause begins after its last byte, not somewhere within it.
  EXPECT_EQ(reply.body,
            clean.body.substr(0, good.frames[0].payload.size() + FrameFormat::kBinaryOverhead));

  reply = Faulted("pause=40");
  EXPECT_EQ(reply.error, httplib::Error::Success);
  EXPECT_EQ(reply.body, clean.body);
  const std::vector<long long> sent = server->Requests().back().frameSentMs;
  ASSERT_EQ(sent.size(), 4u);
  // Four frames have three gaps of at least 40 ms each. There is no upper bound, because a busy
  // machine may take longer.
  for (size_t i = 1; i < sent.size(); ++i) EXPECT_GE(sent[i] - sent[i - 1], 40) << i;
}

TEST_F(FaultModeTest, RequestLogTellsWhetherAnHttpCookieCameAndHidesIt) {
  // The latest record here is the request from SetUp, which sent no Cookie header.
  EXPECT_FALSE(server->Requests().back().hasHttpCookie);
  Call call;
  call.command = "quotes";
  call.extraHeaders = {{"Cookie", "crumb=42"}};
  EXPECT_EQ(Run(call).status, 200);
  const qkserver::RequestRecord record = server->Requests().back();
  // Cookie is the ordinary HTTP header and is tracked apart from QK-COOKIE. Its arrival is noted
  // while its value must not appear under any header name.
  EXPECT_TRUE(record.hasHttpCookie);
  for (const auto& [name, value] : record.headers)
    EXPECT_EQ(value.find("crumb"), std::string::npos);
}

TEST_F(ServerTest, FaultsFromTheOptionsApplyFromTheStart) {
  // Faults given in the options name no command and so apply to all of them, from the first
  // request on. They must be set before StartServer.
  options.faults = Parsed("status=502:gateway");
  StartServer();
  Reply reply = Run("clock");
  EXPECT_EQ(reply.status, 502);
  EXPECT_EQ(reply.qkError, "gateway");
  auto lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  // The log line repeats the faults in the form in which they can be parsed, so a failed request
  // can be traced to the fault that caused it.
  EXPECT_NE(lines[0].find("faults:status=502:gateway"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace servertest
