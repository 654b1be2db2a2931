#ifndef ZAZ_TOOLS_FRAMES_REQUESTBODY_H_
#define ZAZ_TOOLS_FRAMES_REQUESTBODY_H_

#include <string>
#include <string_view>

#include "tools/frames/Bytes.h"

namespace qkframes {

// The five parameter lines that open every command request, by value.
struct CommandParams {
  std::string cacheKey;  // X-CacheKey
  std::string etag;      // X-ETag, local wire time
  std::string lang;      // X-Lang
  std::string uid;       // X-UID
  std::string token;     // X-Token, a GUID string
};

struct CommandRequest {
  CommandParams params;
  Bytes body;  // everything after the zero byte, zero bytes included
};

// "X-CacheKey:..\r\nX-ETag:..\r\nX-Lang:..\r\nX-UID:..\r\nX-Token:..", a zero
// byte, then `body`: the request body as the library sends it.
Bytes BuildRequestBody(const CommandParams& params, std::string_view body);

// Splits a request body into its parameter lines, zero byte and command
// body. The block must be exactly the five lines, names in that order and
// spelling, each "name:value" (the value is everything after the first
// colon), CR LF between them and none after the last. On failure returns
// false with a short reason in *error and leaves *out unspecified.
bool ParseRequestBody(std::string_view raw, CommandRequest* out, std::string* error);

// True for 36 lower-case hex digits in groups of 8-4-4-4-12 joined by '-'.
bool IsToken(std::string_view text);

}  // namespace qkframes

#endif  // ZAZ_TOOLS_FRAMES_REQUESTBODY_H_
