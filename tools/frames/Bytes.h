#ifndef ZAZ_TOOLS_FRAMES_BYTES_H_
#define ZAZ_TOOLS_FRAMES_BYTES_H_

#include <string>

namespace qkframes {

// Raw bytes. A string holds any byte, zero included, and is what the HTTP
// layers on both sides hand around.
using Bytes = std::string;

}  // namespace qkframes

#endif  // ZAZ_TOOLS_FRAMES_BYTES_H_
