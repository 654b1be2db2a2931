// What qkcmd prints for a part: the JSON line's keys in their order, and the
// readable preview of a long text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Printer.h"
#include "ProgressLine.h"
#include "tools/common/Base64.h"
#include "tools/common/ServerAddress.h"

namespace {

using namespace qkcmd;

// What a printer wrote to its file.
class Captured {
 public:
  // std::tmpfile opens an update stream in binary mode and removes the file when it is closed, so
  // a test leaves nothing on disk.
  Captured() : file_(std::tmpfile()) {}
  ~Captured() {
    if (file_) std::fclose(file_);
  }
  std::FILE* file() { return file_; }
  // Returns everything written so far. Output must be flushed and the stream rewound before the
  // same FILE can be read from its start.
  std::string Text() {
    std::string text;
    std::fflush(file_);
    std::rewind(file_);
    char buf[4096];
    // Each round appends just the n bytes that fread delivered, so zero bytes survive and a short
    // last block adds no stale buffer content. The loop ends when fread returns 0.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) text.append(buf, n);
    // The C runtime of Windows writes text-mode line ends.
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    return text;
  }

 private:
  std::FILE* file_;
};

// Builds a fetched result event. Completeness follows from the numbers: Part(1, 1, ...) is
// complete, Part(1, 2, ...) is not.
Event Part(long seq, long total, const std::string& data) {
  Event e;
  e.kind = Event::Kind::kResult;
  e.task = 3;
  e.seq = seq;
  e.total = total;
  e.complete = seq == total;
  e.fetched = true;
  e.data = data;
  return e;
}

TEST(PrinterTest, JsonKeysComeInTheirDocumentedOrder) {
  Captured out;
  Printer printer({true, false, false, false}, out.file());
  printer.Print(Part(1, 1, "hi"));
  Event status;
  status.kind = Event::Kind::kStatus;
  status.task = 3;
  status.code = 500;
  status.text = "boom";
  printer.Print(status);
  EXPECT_EQ(out.Text(),
            "{\"event\":\"result\",\"task\":3,\"seq\":1,\"total\":1,\"complete\":true,"
            "\"fetched\":true,\"bytes\":2,\"data\":\"aGk=\"}\n"
            "{\"event\":\"status\",\"task\":3,\"code\":500,\"text\":\"boom\"}\n");
}

TEST(PrinterTest, ALongTextIsCutToAPreviewWhoseNoteStartsItsOwnLine) {
  // Lines of ten bytes, so that the cut falls just after a line end.
  std::string text;
  while (text.size() < 4096) text += "012345678\n";
  text.resize(4096);
  text.back() = '\n';
  const std::string data = text + "tail line\n";
  {
    Captured out;
    Printer printer({false, false, false, false}, out.file());
    printer.Print(Part(1, 2, data));
    const std::string printed = out.Text();
    EXPECT_NE(printed.find("\n... (10 more bytes"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("tail line"), std::string::npos);
    EXPECT_EQ(printed.find("\n\n"), std::string::npos) << "an empty line in the preview";
  }
  {
    Captured out;
    Printer printer({false, true, false, false}, out.file());
    printer.Print(Part(1, 2, data));
    const std::string printed = out.Text();
    EXPECT_NE(printed.find(data), std::string::npos);
    EXPECT_EQ(printed.find("more bytes"), std::string::npos);
  }
}

// Where each kind of event goes: -q prints nothing, -o keeps the parts off
// both streams and puts the status line on the error stream, --json stays
// on standard output whatever -o says.
TEST(PrinterTest, EachStyleSendsEventsToTheirStream) {
  Event unchanged;
  unchanged.kind = Event::Kind::kStatus;
  unchanged.code = 304;
  const struct {
    const char* name;
    PrintStyle style;
    const char* out;
    const char* errors;
  } cases[] = {
      {"plain",
       {false, false, false, false},
       "part 1/1, 4 bytes (complete)\ndata\nunchanged (304)\na note\n",
       ""},
      {"-o", {false, false, false, true}, "", "unchanged (304)\n"},
      {"-q", {false, false, true, false}, "", ""},
      {"-q -o", {false, false, true, true}, "", ""},
      {"--json -q", {true, false, true, false}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Captured out, errors;
    Printer printer(c.style, out.file(), errors.file());
    printer.Print(Part(1, 1, "data"));
    printer.Print(unchanged);
    printer.Note("a note");
    EXPECT_EQ(out.Text(), c.out);
    EXPECT_EQ(errors.Text(), c.errors);
  }
  Captured out, errors;
  Printer json({true, false, false, true}, out.file(), errors.file());
  json.Print(unchanged);
  EXPECT_EQ(out.Text(), "{\"event\":\"status\",\"task\":0,\"code\":304,\"text\":\"\"}\n");
  EXPECT_EQ(errors.Text(), "");
}

TEST(PrinterTest, GroupsThousands) {
  EXPECT_EQ(GroupThousands(0), "0");
  EXPECT_EQ(GroupThousands(999), "999");
  EXPECT_EQ(GroupThousands(61440), "61,440");
  EXPECT_EQ(GroupThousands(1234567890ULL), "1,234,567,890");
}

TEST(ProgressLineTest, ShowsAnAnswerOnlyOnceItTakesMoreThanAMoment) {
  using Clock = ProgressLine::Clock;
  using std::chrono::milliseconds;
  // Times are passed in rather than read from a clock, so the test needs no sleeping and its
  // figures are exact.
  const Clock::time_point t0{};
  ProgressLine line(false);
  line.AnswerStarts(t0);
  EXPECT_EQ(line.Text(t0 + milliseconds(1200), -1), "[answer: no part yet, 1.2 s]");
  line.AnswerStarts(t0);
  line.Part(1, 16, 1024 * 1024, t0 + milliseconds(100));
  // A part has arrived, but at 0.5 s the answer is still too young to show. The -1 stands for no
  // next run to announce.
  EXPECT_EQ(line.Text(t0 + milliseconds(500), -1), "");
  line.Part(2, 16, 1024 * 1024, t0 + milliseconds(1500));
  // Two parts of 1,048,576 bytes make 2,097,152 bytes; over 2.0 s since the start that is 1.0
  // MiB/s.
  EXPECT_EQ(line.Text(t0 + milliseconds(2000), -1),
            "[answer: part 2/16, 2 parts, 2,097,152 bytes, 1.0 MiB/s, 2.0 s]");
  line.AnswerEnds();
  EXPECT_EQ(line.Text(t0 + milliseconds(2500), -1), "");
  // Starting twice without an end in between still counts as one answer, because the count follows
  // AnswerEnds.
  EXPECT_EQ(line.Text(t0 + milliseconds(2500), 7), "[1 answers | next run in 7 s]");
}

TEST(Base64Test, RoundTripsAndRefusesWhatIsNotBase64) {
  const struct {
    std::string bytes, text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {std::string("\0\xff\x10\x83", 4), "AP8Qgw=="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qktools::EncodeBase64(c.bytes), c.text);
    EXPECT_EQ(qktools::DecodeBase64(c.text), c.bytes);
  }
  EXPECT_EQ(qktools::DecodeBase64("Zm9v"), "foo");
  EXPECT_EQ(qktools::DecodeBase64("Zg"), "f");  // padding may be left out
  // In turn: a lone character holds too few bits for a byte, data follows the padding, there is
  // one "=" too many, a space, and a character outside the alphabet.
  for (const char* bad : {"Z", "Zm9v=a", "Zg===", "Zm 9v", "Zm*v"}) {
    EXPECT_FALSE(qktools::DecodeBase64(bad).has_value()) << bad;
  }
}

TEST(ServerAddressTest, SplitsHostPortAndPrefixWithBracketedIPv6) {
  const struct {
    const char* text;
    const char* host;
    int port;
    const char* prefix;
    bool secure;
  } good[] = {
      {"example.com", "example.com", 80, "", false},
      {"127.0.0.1:8080", "127.0.0.1", 8080, "", false},
      {"[::1]:1", "::1", 1, "", false},
      {"[::1]", "::1", 80, "", false},
      {"host:81/api/v2", "host", 81, "/api/v2", false},
      {"host:81/api/", "host", 81, "/api", false},
      {"host:443", "host", 443, "", true},
      {"https://host", "host", 443, "", true},
      {"HTTPS://[::1]:8443/x", "::1", 8443, "/x", true},
      {"http://host:443", "host", 443, "", false},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.text);
    qktools::ServerAddress address;
    std::string error;
    ASSERT_TRUE(qktools::ParseServerAddress(c.text, address, error)) << error;
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.port, c.port);
    EXPECT_EQ(address.prefix, c.prefix);
    EXPECT_EQ(address.secure, c.secure);
  }
  const struct {
    const char* text;
    const char* error;
  } bad[] = {
      {"ftp://host", "scheme ftp"}, {"host:0", "port"},  {"host:65536", "port"}, {"host:", "port"},
      {"host:8x", "port"},          {"", "HOST[:PORT]"}, {":80", "HOST[:PORT]"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.text);
    qktools::ServerAddress address;
    std::string error;
    EXPECT_FALSE(qktools::ParseServerAddress(c.text, address, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
