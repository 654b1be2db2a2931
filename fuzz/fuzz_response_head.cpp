// A status line and headers from a hostile server, cut into lines the way
// the transfer hands them over, then every question the layer asks of them.
// Nothing may crash; the head is complete exactly when OnLine said so, and
// after that it no longer changes; no line of it is longer than WinInet
// keeps one.
#include <cstddef>
#include <cstdint>
#include <string>

#include "WinInetResponseHead.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  zaz_wininet::ResponseHead head;
  bool ended = false;
  size_t fed = 0;
  size_t bytesAtEnd = 0;
  std::string rawAtEnd;
  for (size_t at = 0; at < size;) {
    size_t end = at;
    while (end < size && text[end] != '\n') ++end;
    if (end < size) ++end;  // with its line end
    const bool last = head.OnLine(text + at, end - at);
    Check(!(last && ended));  // one end only
    fed += end - at;
    if (last) {
      ended = true;
      bytesAtEnd = head.bytes();
      rawAtEnd = head.Raw("\r\n");
    }
    Check(head.complete() == ended);
    Check(head.bytes() <= fed);
    at = end;
  }
  if (ended) {
    Check(head.bytes() == bytesAtEnd);
    Check(head.Raw("\r\n") == rawAtEnd);
  }
  Check(head.status() < 1000);
  const std::string raw = head.Raw("\n");
  for (size_t at = 0; at < raw.size();) {
    const size_t end = raw.find('\n', at);
    Check(end != std::string::npos && end - at <= zaz_wininet::ResponseHead::kMaxLine);
    at = end + 1;
  }
  (void)head.Version();
  (void)head.StatusText();
  (void)head.Raw("\n");
  std::string value;
  for (const char* name :
       {"Content-Length", "Transfer-Encoding", "Connection", "Location", "QK_Error", ""}) {
    for (DWORD index = 0; index < 3; ++index) (void)head.Find(name, index, &value);
  }
  (void)head.ClosesConnection();
  (void)head.BodyEndsWithClose();
  (void)head.IsRedirect();
  return 0;
}
