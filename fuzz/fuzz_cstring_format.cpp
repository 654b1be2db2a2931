// CString::Format and AppendFormat with arguments taken from the input and
// formats fixed here (a format string never comes from outside): the text
// must be what the C library makes of the same call, also when it outgrows
// the small first buffer, and an argument may be the string being formatted.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "afx.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// What vsnprintf makes of the call, of any length.
std::string Expected(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Expected(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
  std::vsnprintf(&out[0], out.size(), format, args);
  va_end(args);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// Reads the input front to back; past its end everything is zero.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
  uint32_t Word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return v;
  }
  // A zero-free text of up to 64 KiB, longer than any small buffer.
  std::string Text() {
    const size_t wanted = (static_cast<size_t>(Byte()) << 8 | Byte());
    std::string out;
    while (out.size() < wanted && m_at < m_size) {
      const char c = static_cast<char>(m_data[m_at++]);
      out += c == '\0' ? ' ' : c;
    }
    return out;
  }
  bool More() const { return m_at < m_size; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  CString result;
  std::string expected;
  while (in.More()) {
    const uint8_t op = in.Byte();
    const std::string text = in.Text();
    const int i = static_cast<int>(in.Word());
    const unsigned u = in.Word();
    const long l = static_cast<int32_t>(in.Word());
    const int width = in.Byte() % 64;
    const double d = static_cast<double>(static_cast<int32_t>(in.Word())) / 1000.0;
    CString piece;
    std::string want;
    switch (op % 6) {
      case 0:
        piece.Format("%s", text.c_str());
        want = Expected("%s", text.c_str());
        break;
      case 1:
        piece.Format("[%d|%u|%x|%X|%ld]", i, u, u, u, l);
        want = Expected("[%d|%u|%x|%X|%ld]", i, u, u, u, l);
        break;
      case 2:
        piece.Format("%*s|%-*d|%0*u", width, text.c_str(), width, i, width, u);
        want = Expected("%*s|%-*d|%0*u", width, text.c_str(), width, i, width, u);
        break;
      case 3:
        piece.Format("%.3f %c %% %.*s", d, static_cast<char>(u | 1), width, text.c_str());
        want = Expected("%.3f %c %% %.*s", d, static_cast<char>(u | 1), width, text.c_str());
        break;
      case 4: {
        // The string's own text as an argument.
        piece = text.c_str();
        piece.Format("%s-%s", static_cast<LPCTSTR>(piece), static_cast<LPCTSTR>(piece));
        want = Expected("%s-%s", text.c_str(), text.c_str());
        break;
      }
      default:
        piece.Format("%08lX:%s:%d", static_cast<unsigned long>(u), text.c_str(), i);
        want = Expected("%08lX:%s:%d", static_cast<unsigned long>(u), text.c_str(), i);
        break;
    }
    Check(piece.GetLength() == static_cast<int>(want.size()));
    Check(std::memcmp(static_cast<LPCTSTR>(piece), want.data(), want.size()) == 0);
    result.AppendFormat("%s", static_cast<LPCTSTR>(piece));
    expected += want;
    if (expected.size() > (1u << 20)) {
      result.Empty();
      expected.clear();
    }
  }
  Check(result.GetLength() == static_cast<int>(expected.size()));
  Check(std::memcmp(static_cast<LPCTSTR>(result), expected.data(), expected.size()) == 0);
  return 0;
}
