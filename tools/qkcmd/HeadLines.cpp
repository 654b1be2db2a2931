/*
 * Splits a head at its line feeds and rebuilds it with a marker before each non-empty line.
 */
#include "HeadLines.h"

#include <cstdio>

namespace qkcmd {

std::string HeadLines(const std::string& head, const std::string& marker) {
  std::string out;
  size_t start = 0;
  while (start < head.size()) {
    size_t end = head.find('\n', start);
    if (end == std::string::npos) end = head.size();
    size_t stop = end;
    // Only the one CR before the line feed is dropped; any other is escaped as \x0d.
    if (stop > start && head[stop - 1] == '\r') --stop;
    if (stop > start) {
      out += marker;
      for (size_t i = start; i < stop; ++i) {
        // Unsigned, since a negative char would pass the < 0x20 test and be escaped.
        const auto byte = static_cast<unsigned char>(head[i]);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
          char escaped[8];
          std::snprintf(escaped, sizeof(escaped), "\\x%02x", byte);
          out += escaped;
        } else {
          out += static_cast<char>(byte);
        }
      }
      out += '\n';
    }
    start = end + 1;
  }
  return out;
}

}  // namespace qkcmd
