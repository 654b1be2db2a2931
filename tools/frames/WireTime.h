#ifndef ZAZ_TOOLS_FRAMES_WIRETIME_H_
#define ZAZ_TOOLS_FRAMES_WIRETIME_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qkframes {

// Times travel as local date and time, "%04d%02d%02d-%02d%02d%02d". Times
// are seconds since 1970 UTC in 64 bits on every target; empty when the
// runtime cannot convert the time.
std::string FormatWireTime(std::int64_t when);

// Reads the first 15 characters of `text` by position (character 8 is not
// looked at). Nullopt when a field is not all digits, out of range (year
// below 1900, month 1-12, day 1-31, hour 0-23, minute and second 0-59) or
// the local time cannot be converted.
std::optional<std::int64_t> ParseWireTime(std::string_view text);

}  // namespace qkframes

#endif  // ZAZ_TOOLS_FRAMES_WIRETIME_H_
