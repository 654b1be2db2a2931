// Base64 in the standard alphabet, for qkcmd's --json output and
// qkcmd-server's fixture files.
#ifndef QKTOOLS_BASE64_H_
#define QKTOOLS_BASE64_H_

#include <optional>
#include <string>

namespace qktools {

// With padding.
std::string EncodeBase64(const std::string& bytes);
// Padding optional, no white space; nothing for text that is not base64
// of whole bytes.
std::optional<std::string> DecodeBase64(const std::string& text);

}  // namespace qktools

#endif  // QKTOOLS_BASE64_H_
