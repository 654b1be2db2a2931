// The request journal: what the server tells of each request, at
// /__admin/requests and to its journal sink, and how it keeps the cookie.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ServerFixture.h"
#include "tools/common/Base64.h"
#include "tools/qkcmd-server/RequestLog.h"

namespace servertest {
namespace {

using nlohmann::json;
constexpr const char* kSecret = "journal-secret-7c1e";

// Reads the wall clock, since a test holds an entry's `time_ms` against it; a steady clock counts
// from another start and could not be compared.
long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Text that does not decode becomes a marker string, so a test fails on a plain mismatch. A JSON
// value that is no string, such as null, makes `get` throw.
std::string FromBase64(const json& text) {
  return qktools::DecodeBase64(text.get<std::string>()).value_or("(not base64)");
}

class JournalTest : public ServerTest {
 protected:
  JournalTest() {
    // The sink is in `options` before a test body calls StartServer. It appends under the lock
    // because the server may call it while the test reads the lines.
    options.journal = [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(linesMu);
      journal.push_back(line);
      journaled.notify_all();
    };
  }

  // The journal as GET /__admin/requests answers it, with `query`.
  json Fetch(const std::string& query = "") {
    // A failed fetch is recorded as a failure and answered with an empty array, so the caller's
    // own checks still run on valid JSON.
    httplib::Client client("127.0.0.1", server->Port());
    auto res = client.Get(("/__admin/requests" + query).c_str());
    if (!res || res->status != 200) {
      ADD_FAILURE() << "GET /__admin/requests failed";
      return json::array();
    }
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    // The unparsed answer is kept so that a test can search its exact bytes and print it when a
    // check fails.
    text = res->body;
    return json::parse(res->body);
  }

  // Returns a copy made under the lock, so callers can loop over it while the sink goes on adding
  // lines.
  std::vector<std::string> JournalLines() {
    std::lock_guard<std::mutex> lock(linesMu);
    return journal;
  }

  // The sink's lines as they come once each answer has ended; false when
  // fewer than `count` came before the deadline.
  bool WaitForJournal(size_t count) {
    // The count is tested before the first wait, so lines that came earlier are not missed. The
    // wait gives up the lock, which lets the sink add its line and wake it.
    std::unique_lock<std::mutex> lock(linesMu);
    return journaled.wait_for(lock, std::chrono::seconds(30),
                              [&] { return journal.size() >= count; });
  }

  std::vector<std::string> journal;  // guarded by linesMu
  std::condition_variable journaled;
  std::string text;  // the last answer of Fetch
};

TEST_F(JournalTest, AnEntryHoldsTheRequestItsParametersAndItsAnswer) {
  StartServer();
  Call call;
  call.command = "echo";
  // The length is given because the text holds a zero byte; without it the string would end after
  // "abc". The body thus also shows that the journal's base64 fields carry binary data.
  call.body = std::string("abc\0def", 7);
  call.query = "x=1";
  call.params = {"key-9", "20240131-120000", "EN", "user-4", kToken};
  call.extraHeaders = {{"X-Probe", "probe value"}};
  // The two readings enclose the request, so the entry's time must fall between them.
  const long long before = NowMs();
  ASSERT_EQ(Run(call).status, 200);
  const long long after = NowMs();

  const json all = Fetch();
  ASSERT_EQ(all.size(), 1u) << text;
  const json& e = all[0];
  EXPECT_EQ(e["serial"], 1);
  EXPECT_EQ(e["method"], "POST");
  EXPECT_EQ(e["path"], "/DORevEdo/demo/echo.qksvr");
  EXPECT_EQ(e["query"], "x=1");
  EXPECT_EQ(e["module"], "demo");
  EXPECT_EQ(e["command"], "echo");
  EXPECT_EQ(e["appid"], "testapp");
  // The five positional parameters come back under their header names, and comparing whole objects
  // also fails on an extra key.
  EXPECT_EQ(e["params"], (json{{"X-CacheKey", "key-9"},
                               {"X-ETag", "20240131-120000"},
                               {"X-Lang", "EN"},
                               {"X-UID", "user-4"},
                               {"X-Token", kToken}}));
  // `raw` is the parameter block followed by the command body. The entry counts and keeps all of
  // it, and holds the command body once more by itself.
  const std::string raw = qkframes::BuildRequestBody(call.params, call.body);
  EXPECT_EQ(e["body_bytes"], raw.size());
  EXPECT_EQ(FromBase64(e["body_prefix_base64"]), raw);
  EXPECT_EQ(FromBase64(e["command_body_base64"]), call.body);
  EXPECT_GE(e["time_ms"].get<long long>(), before);
  EXPECT_LE(e["time_ms"].get<long long>(), after);
  // Only the length of the time text is compared, 24 characters, as its value differs with each
  // run.
  EXPECT_EQ(e["time"].get<std::string>().size(), std::string("2024-01-31T12:00:00.000Z").size());
  EXPECT_EQ(e["status"], 200);
  EXPECT_EQ(e["whole"], true);
  EXPECT_GT(e["answer_bytes"].get<size_t>(), call.body.size());
  // Headers are journaled as a list of [name, value] pairs, so the search matches a whole pair.
  EXPECT_NE(
      std::find(e["headers"].begin(), e["headers"].end(), json::array({"X-Probe", "probe value"})),
      e["headers"].end())
      << e["headers"];
  // The sink's line is the same entry.
  ASSERT_EQ(JournalLines().size(), 1u);
  EXPECT_EQ(json::parse(JournalLines()[0]), e);
}

TEST_F(JournalTest, RefusedRequestsAndFaultsAreJournaledToo) {
  StartServer();
  // The lambda is called on the spot: it parses the fault text, checks that this worked and hands
  // the result over as the argument.
  server->SetFaults("demo", "quotes", [] {
    qkserver::Faults f;
    std::string error;
    EXPECT_TRUE(qkserver::ParseFaults("pause=1,garbage", &f, &error)) << error;
    return f;
  }());
  Call bad;
  bad.command = "echo";
  bad.rawBody = "no parameter block";
  EXPECT_EQ(Run(bad).status, 400);
  Call wrongMethod;
  wrongMethod.command = "echo";
  wrongMethod.method = "PUT";
  EXPECT_EQ(Run(wrongMethod).status, 405);
  EXPECT_EQ(Run("quotes").status, 200);
  qkserver::Faults cut;
  cut.closeAfter = 10;
  server->SetFaults("demo", "clock", cut);
  EXPECT_NE(Run("clock").error, httplib::Error::Success);
  // A cut answer ends for the server once the connection goes.
  ASSERT_TRUE(WaitForJournal(4));

  const json all = Fetch();
  ASSERT_EQ(all.size(), 4u) << text;
  // Entries stand in the order the requests were sent: 400 for the bad block, 405 for PUT, then
  // the faulted `quotes` and the cut `clock`.
  EXPECT_EQ(all[0]["status"], 400);
  // A block that cannot be read leaves `params` null, which sets it apart from a block that was
  // read.
  EXPECT_TRUE(all[0]["params"].is_null());
  EXPECT_NE(all[0]["qk_error"].get<std::string>().find("bad parameter block"), std::string::npos);
  EXPECT_EQ(all[1]["method"], "PUT");
  EXPECT_EQ(all[1]["status"], 405);
  // The faults were given as "pause=1,garbage" but are told in the server's own order, not in the
  // order of the text.
  EXPECT_EQ(all[2]["faults"], "garbage,pause=1");
  // A streamed answer tells when each frame went out, in order.
  const std::vector<long long> sent = all[2]["frames_sent_ms"];
  ASSERT_FALSE(sent.empty());
  EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end()));
  EXPECT_EQ(all[2]["whole"], true);
  EXPECT_EQ(all[3]["whole"], false);
  EXPECT_EQ(all[3]["answer_bytes"], 10);
}

TEST_F(JournalTest, TheCookieIsMaskedUnlessTheServerShowsIt) {
  // Each pass runs its own server, so `showCookie` must be set before StartServer.
  for (bool show : {false, true}) {
    SCOPED_TRACE(show);
    options.showCookie = show;
    StartServer();
    Call call;
    call.command = "echo";
    // The secret travels twice: alone in QK-COOKIE, and inside a longer value in Cookie. Searching
    // for the bare secret finds either.
    call.headers = {{"QK-COOKIE", kSecret}};
    call.extraHeaders = {{"Cookie", std::string("crumb=") + kSecret}};
    ASSERT_EQ(Run(call).status, 200);

    const json all = Fetch();
    ASSERT_EQ(all.size(), 1u);
    std::string cookie, httpCookie;
    for (const json& h : all[0]["headers"]) {
      if (h[0] == "QK-COOKIE") cookie = h[1];
      if (h[0] == "Cookie") httpCookie = h[1];
    }
    if (show) {
      EXPECT_EQ(cookie, kSecret);
      EXPECT_EQ(httpCookie, std::string("crumb=") + kSecret);
    } else {
      // A masked header must still be listed with some value; an empty string here would also mean
      // that the header was not found.
      EXPECT_FALSE(cookie.empty());
      EXPECT_FALSE(httpCookie.empty());
      // Nowhere: not in the endpoint, the sink, the log or the records.
      EXPECT_EQ(text.find(kSecret), std::string::npos) << text;
      for (const std::string& line : JournalLines())
        EXPECT_EQ(line.find(kSecret), std::string::npos);
      for (const std::string& line : LogLines()) EXPECT_EQ(line.find(kSecret), std::string::npos);
      const qkserver::RequestRecord record = server->Requests().back();
      for (const auto& [name, value] : record.headers) {
        EXPECT_EQ(value.find(kSecret), std::string::npos) << name;
      }
    }
    // The server goes first and the list is emptied after it, so that one pass leaves no lines to
    // the next.
    server.reset();
    std::lock_guard<std::mutex> lock(linesMu);
    journal.clear();
  }
}

TEST_F(JournalTest, DeleteForgetsTheEntriesAndServesGoOnCounting) {
  StartServer();
  for (const char* command : {"echo", "clock", "echo"}) EXPECT_EQ(Run(command).status, 200);
  // Three requests were made, two of them `echo`. Filters in the query combine: module and command
  // together leave the one `clock`, and an unknown module gives an empty list, not an error.
  EXPECT_EQ(Fetch("?command=echo").size(), 2u) << text;
  EXPECT_EQ(Fetch("?module=demo&command=clock").size(), 1u) << text;
  EXPECT_EQ(Fetch("?module=other").size(), 0u) << text;

  httplib::Client client("127.0.0.1", server->Port());
  auto res = client.Delete("/__admin/requests");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 204);
  EXPECT_EQ(Fetch(), json::array());
  EXPECT_TRUE(server->Requests().empty());

  EXPECT_EQ(Run("clock").status, 200);
  const json all = Fetch();
  ASSERT_EQ(all.size(), 1u);
  // Deleting does not restart the numbers: three requests came before it, so the next has serial
  // 4. The counts also go on, with 2 for `echo` and 4 in all, though the deleted records are gone.
  EXPECT_EQ(all[0]["serial"], 4);
  EXPECT_EQ(server->RequestCount("demo", "echo"), 2u);
  // The journal's own requests are not journaled.
  EXPECT_EQ(server->RequestCount(), 4u);
}

TEST_F(JournalTest, AnEntryKeepsTheStartOfALargeBodyAndItsWholeLength) {
  StartServer();
  Call call;
  call.command = "echo";
  // Three times the kept size makes sure the body is cut. The kept part starts with the parameter
  // block, so it is compared with the start of `raw`, not of the command body.
  call.body = std::string(qkserver::RequestLog::kKeepBody * 3, 'L');
  ASSERT_EQ(Run(call).status, 200);
  const json all = Fetch();
  ASSERT_EQ(all.size(), 1u);
  const std::string raw = qkframes::BuildRequestBody(call.params, call.body);
  EXPECT_EQ(all[0]["body_bytes"], raw.size());
  EXPECT_EQ(FromBase64(all[0]["body_prefix_base64"]),
            raw.substr(0, qkserver::RequestLog::kKeepBody));
}

}  // namespace
}  // namespace servertest
