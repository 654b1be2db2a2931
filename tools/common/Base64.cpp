/*
 * Turns bytes into base64 and back through a small bit buffer: new bits enter at the low end of
 * `bits`, and `count` says how many of the low ones are still to be written out.
 */
#include "tools/common/Base64.h"

namespace qktools {
namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int ValueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string EncodeBase64(const std::string& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  unsigned bits = 0;
  int count = 0;
  for (unsigned char c : bytes) {
    bits = (bits << 8) | c;
    count += 8;
    while (count >= 6) {
      count -= 6;
      // Bits written earlier stay in `bits` above `count`; the mask drops them.
      out += kAlphabet[(bits >> count) & 63];
    }
  }
  // The last bits are filled up with zeros. "M" is 77, 01001101: the loop writes T for 010011, the
  // remaining 01 becomes 010000, Q, and padding makes it "TQ==".
  if (count > 0) out += kAlphabet[(bits << (6 - count)) & 63];
  while (out.size() % 4 != 0) out += '=';
  return out;
}

std::optional<std::string> DecodeBase64(const std::string& text) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == '=') --end;
  if (text.size() - end > 2) return std::nullopt;
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (size_t i = 0; i < end; ++i) {
    int v = ValueOf(text[i]);
    if (v < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xff));
    }
  }
  // One character left over cannot make a byte.
  if (count >= 6) return std::nullopt;
  return out;
}

}  // namespace qktools
