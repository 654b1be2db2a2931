/*
 * Turns events into output according to the style fixed at construction. Print is the gate: it
 * drops the event in quiet mode, hands it to PrintJson, or picks a stream and hands it to
 * PrintText, then flushes, so that a reader on a pipe gets it at once. PrintText adds a preview of
 * a result's bytes, where IsPrintableUtf8 decides between text and a hex dump.
 */
#include "Printer.h"

#include <fmt/format.h>

#include <locale>
#include <nlohmann/json.hpp>

#include "tools/common/Base64.h"

namespace qkcmd {
namespace {

// Groups of three digits with a comma, whatever the user's locale.
class CommaGrouping : public std::numpunct<char> {
 protected:
  char do_thousands_sep() const override { return ','; }
  // The last group size repeats, so one 3 is enough for 1234567 to become 1,234,567.
  std::string do_grouping() const override { return "\3"; }
};

const size_t kTextPreview = 4096;
const size_t kHexPreview = 32;

}  // namespace

std::string GroupThousands(unsigned long long n) {
  static const std::locale grouping(std::locale::classic(), new CommaGrouping);
  return fmt::format(grouping, "{:L}", n);
}

bool IsPrintableUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\r' && c != '\n') return false;
      if (c == 0x7f) return false;
      ++i;
      continue;
    }
    // The lead byte tells how many bytes follow: 0xE2 gives 2, while a stray 0x80 matches no
    // pattern and gives -1.
    int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    // 0xC0 and 0xC1 could start only overlong forms, and anything above 0xF4 lies beyond U+10FFFF.
    if (extra < 0 || c == 0xC0 || c == 0xC1 || c > 0xF4) return false;
    // i + extra is the index of the sequence's last byte, so a string cut inside a character fails
    // here before the loop reads past its end.
    if (i + extra >= s.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

Printer::Printer(PrintStyle style, std::FILE* out, std::FILE* errors)
    : style_(style), out_(out), errors_(errors) {}

void Printer::Print(const Event& event) {
  if (style_.quiet) return;
  if (style_.json) {
    PrintJson(event);
    std::fflush(out_);
    return;
  }
  // With -o the answer's bytes go to the file (or are standard output
  // itself); how the answer ended is still worth a line.
  std::FILE* out = style_.answerElsewhere ? errors_ : out_;
  // No result gets past here with -o, which is why PrintPreview can write to out_ without being
  // told the stream.
  if (style_.answerElsewhere && event.kind == Event::Kind::kResult) return;
  PrintText(event, out);
  std::fflush(out);
}

void Printer::PrintJson(const Event& event) {
  // Keys in the order README.md lists them.
  nlohmann::ordered_json j;
  j["event"] = event.kind == Event::Kind::kResult ? "result" : "status";
  j["task"] = event.task;
  if (event.kind == Event::Kind::kResult) {
    j["seq"] = event.seq;
    j["total"] = event.total;
    j["complete"] = event.complete;
    j["fetched"] = event.fetched;
    j["bytes"] = event.data.size();
    j["data"] = qktools::EncodeBase64(event.data);
  } else {
    j["code"] = event.code;
    // The text is bytes in the server's encoding; keep invalid UTF-8 visible
    // instead of failing the whole line.
    j["text"] = event.text;
  }
  const std::string line = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fprintf(out_, "%s\n", line.c_str());
}

void Printer::PrintText(const Event& event, std::FILE* out) {
  if (event.kind == Event::Kind::kStatus) {
    if (event.code == 304) {
      std::fputs("unchanged (304)\n", out);
    } else {
      std::fprintf(out, "error %ld: %s\n", event.code, event.text.c_str());
    }
    return;
  }
  std::fprintf(out, "part %ld/%ld, %s bytes%s%s\n", event.seq, event.total,
               GroupThousands(event.data.size()).c_str(), event.complete ? " (complete)" : "",
               event.fetched ? "" : " (not available)");
  // PrintPreview looks at the last byte, so it must not get empty data.
  if (!event.data.empty()) PrintPreview(event.data);
}

void Printer::PrintPreview(const std::string& data) {
  if (IsPrintableUtf8(data)) {
    // Of 5000 bytes, 4096 are shown and the note below says 904 more.
    const bool cut = !style_.full && data.size() > kTextPreview;
    std::string text = cut ? data.substr(0, kTextPreview) : data;
    std::fwrite(text.data(), 1, text.size(), out_);
    if (text.back() != '\n') std::fputc('\n', out_);
    if (cut) {
      std::fprintf(out_, "... (%s more bytes; --full shows them)\n",
                   GroupThousands(data.size() - kTextPreview).c_str());
    }
    return;
  }
  std::string hex;
  // Room for two hex digits, a space and the terminating zero.
  char buf[4];
  for (size_t i = 0; i < data.size() && i < kHexPreview; ++i) {
    std::snprintf(buf, sizeof buf, "%02x ", static_cast<unsigned char>(data[i]));
    hex += buf;
  }
  if (data.size() > kHexPreview) hex += "... (binary; -o FILE keeps it)";
  std::fprintf(out_, "  %s\n", hex.c_str());
}

void Printer::Note(const std::string& line) {
  if (style_.json || style_.quiet || style_.answerElsewhere) return;
  std::fprintf(out_, "%s\n", line.c_str());
  std::fflush(out_);
}

}  // namespace qkcmd
