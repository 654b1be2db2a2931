#ifndef ZAZ_TOOLS_FRAMES_GZIP_H_
#define ZAZ_TOOLS_FRAMES_GZIP_H_

#include <cstddef>
#include <optional>
#include <string_view>

#include "tools/frames/Bytes.h"

namespace qkframes {

// A gzip stream (header, deflate, trailer) of `data`.
Bytes Gzip(std::string_view data);

// Inflates one gzip stream. Nullopt when the stream is damaged, ends early,
// or would inflate to more than `limit` bytes.
std::optional<Bytes> Gunzip(std::string_view gz, size_t limit = size_t{1} << 30);

}  // namespace qkframes

#endif  // ZAZ_TOOLS_FRAMES_GZIP_H_
