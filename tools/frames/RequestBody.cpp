/*
 * Writes and reads the parameter block and body of a command request. Both directions walk kNames
 * and kFields with one index, so the order of the tables is the order in the request. The first
 * zero byte ends the block; later ones belong to the body.
 */
#include "tools/frames/RequestBody.h"

#include <array>

namespace qkframes {
namespace {

constexpr std::array<const char*, 5> kNames = {"X-CacheKey", "X-ETag", "X-Lang", "X-UID",
                                               "X-Token"};

// Entry i must be the field for kNames[i]. Reordering one table alone would put values under wrong
// names in both directions alike, so building and parsing again would not show it.
constexpr std::array<std::string CommandParams::*, 5> kFields = {
    &CommandParams::cacheKey, &CommandParams::etag, &CommandParams::lang, &CommandParams::uid,
    &CommandParams::token};

// Keeps a quoted name short and printable in an error text.
std::string Shown(std::string_view text) {
  std::string out;
  // Bytes outside printable ASCII become '?', so the error text stays on one line.
  for (char c : text.substr(0, 40)) {
    unsigned char u = static_cast<unsigned char>(c);
    out.push_back(u >= 0x20 && u < 0x7f ? c : '?');
  }
  return out;
}

}  // namespace

Bytes BuildRequestBody(const CommandParams& params, std::string_view body) {
  Bytes out;
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (i > 0) out.append("\r\n");
    out.append(kNames[i]);
    out.push_back(':');
    out.append(params.*kFields[i]);
  }
  out.push_back('\0');
  out.append(body);
  return out;
}

bool ParseRequestBody(std::string_view raw, CommandRequest* out, std::string* error) {
  size_t zero = raw.find('\0');
  if (zero == std::string_view::npos) {
    *error = "no zero byte after the parameter block";
    return false;
  }
  std::string_view block = raw.substr(0, zero);
  CommandRequest result;
  size_t index = 0;
  size_t pos = 0;
  for (;; ++index) {
    size_t end = block.find("\r\n", pos);
    std::string_view line = block.substr(pos, end == std::string_view::npos ? end : end - pos);
    // Must come before kNames[index] is read. A CR LF after the fifth line ends here too, as it
    // opens an empty sixth one.
    if (index >= kNames.size()) {
      *error = "parameter block has more than 5 lines";
      return false;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      *error = "parameter line " + std::to_string(index + 1) + " has no colon";
      return false;
    }
    if (line.substr(0, colon) != kNames[index]) {
      *error = "parameter line " + std::to_string(index + 1) + " is '" +
               Shown(line.substr(0, colon)) + "', expected " + kNames[index];
      return false;
    }
    std::string_view value = line.substr(colon + 1);
    // CR LF pairs were split off above, so this finds a lone CR or LF.
    if (value.find_first_of("\r\n") != std::string_view::npos) {
      *error = std::string("a line break inside ") + kNames[index];
      return false;
    }
    (result.params.*kFields[index]).assign(value);
    if (end == std::string_view::npos) break;
    pos = end + 2;
  }
  // The break skips ++index, so index is still that of the last line and the count is one more.
  if (index + 1 != kNames.size()) {
    *error = "parameter block has " + std::to_string(index + 1) + " lines, expected 5";
    return false;
  }
  result.body.assign(raw.substr(zero + 1));
  *out = std::move(result);
  return true;
}

bool IsToken(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // The dashes follow groups of 8, 4, 4 and 4 digits: 8, then 8 + 1 + 4 = 13, 18 and 23, which
    // leaves 12 digits up to 36.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

}  // namespace qkframes
