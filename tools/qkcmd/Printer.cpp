#include "Printer.h"

#include <fstream>

#if defined(_WIN32)
#include <io.h>
#define QKCMD_ISATTY(f) _isatty(_fileno(f))
#else
#include <unistd.h>
#define QKCMD_ISATTY(f) isatty(fileno(f))
#endif

#include <nlohmann/json.hpp>

namespace qkcmd {

std::string GroupThousands(unsigned long long n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string Base64(const std::string& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 |
                 (unsigned char)bytes[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i < bytes.size()) {
    unsigned v = (unsigned char)bytes[i] << 16;
    if (i + 1 < bytes.size()) v |= (unsigned char)bytes[i + 1] << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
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
    int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || c == 0xC0 || c == 0xC1 || c > 0xF4) return false;
    if (i + extra >= s.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      if (((unsigned char)s[i + k] & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

Printer::Printer(bool json, const std::string& outputDir) : json_(json), outputDir_(outputDir) {}

void Printer::BeginRun(bool live) {
  live_ = live && !json_ && QKCMD_ISATTY(stdout);
  answers_ = 0;
  bytes_ = 0;
  lastStatus_ = "-";
}

void Printer::Print(const Event& event) {
  if (event.EndsAnswer()) ++answers_;
  if (event.kind == Event::Kind::kResult) {
    bytes_ += event.data.size();
    lastStatus_ = "part " + std::to_string(event.seq) + "/" + std::to_string(event.total);
    WritePart(event);
  } else {
    lastStatus_ = event.code == 304 ? "unchanged (304)" : "error " + std::to_string(event.code);
  }
  if (json_) {
    PrintJson(event);
  } else {
    ClearLiveStatus();
    PrintText(event);
  }
  std::fflush(stdout);
}

void Printer::PrintJson(const Event& event) {
  nlohmann::json j;
  if (event.kind == Event::Kind::kResult) {
    j = {{"event", "result"},         {"task", event.task},         {"seq", event.seq},
         {"total", event.total},      {"complete", event.complete}, {"bytes", event.data.size()},
         {"data", Base64(event.data)}};
    if (!event.fetched) j["fetched"] = false;
  } else {
    // The text is bytes in the server's encoding; keep invalid UTF-8 visible
    // instead of failing the whole line.
    j = {{"event", "status"}, {"task", event.task}, {"code", event.code}, {"text", event.text}};
  }
  std::puts(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

void Printer::PrintText(const Event& event) {
  if (event.kind == Event::Kind::kStatus) {
    if (event.code == 304) {
      std::puts("unchanged (304)");
    } else {
      std::printf("error %ld: %s\n", event.code, event.text.c_str());
    }
    return;
  }
  std::printf("part %ld/%ld, %s bytes%s%s\n", event.seq, event.total,
              GroupThousands(event.data.size()).c_str(), event.complete ? " (complete)" : "",
              event.fetched ? "" : " (not available)");
  if (event.data.empty()) return;
  const size_t kMaxText = 4096, kHexPreview = 32;
  if (IsPrintableUtf8(event.data)) {
    std::string text = event.data.substr(0, kMaxText);
    std::fputs(text.c_str(), stdout);
    if (event.data.size() > kMaxText) {
      std::printf("\n... (%s more bytes)", GroupThousands(event.data.size() - kMaxText).c_str());
    }
    if (text.empty() || text.back() != '\n') std::fputc('\n', stdout);
  } else {
    std::string hex;
    char buf[4];
    for (size_t i = 0; i < event.data.size() && i < kHexPreview; ++i) {
      std::snprintf(buf, sizeof buf, "%02x ", (unsigned char)event.data[i]);
      hex += buf;
    }
    if (event.data.size() > kHexPreview) hex += "...";
    std::printf("  %s\n", hex.c_str());
  }
}

void Printer::WritePart(const Event& event) {
  if (outputDir_.empty() || !event.fetched) return;
  std::ofstream out(outputDir_ + "/" + std::to_string(event.seq) + ".bin",
                    std::ios::binary | std::ios::trunc);
  out.write(event.data.data(), static_cast<std::streamsize>(event.data.size()));
}

void Printer::Note(const std::string& line) {
  if (json_) return;
  ClearLiveStatus();
  std::puts(line.c_str());
  std::fflush(stdout);
}

void Printer::Tick(long secondsToNextRun) {
  if (!live_) return;
  DrawLiveStatus(secondsToNextRun);
}

void Printer::DrawLiveStatus(long secondsToNextRun) {
  std::string next = secondsToNextRun < 0 ? "-" : std::to_string(secondsToNextRun) + " s";
  std::printf("\r\033[K[answers %ld | last %s | %s bytes | next run %s]", answers_,
              lastStatus_.c_str(), GroupThousands(bytes_).c_str(), next.c_str());
  std::fflush(stdout);
  liveShown_ = true;
}

void Printer::ClearLiveStatus() {
  if (!liveShown_) return;
  std::fputs("\r\033[K", stdout);
  liveShown_ = false;
}

void Printer::Finish() {
  ClearLiveStatus();
  std::fflush(stdout);
}

}  // namespace qkcmd
