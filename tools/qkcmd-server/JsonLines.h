#ifndef ZAZ_TOOLS_QKCMD_SERVER_JSONLINES_H_
#define ZAZ_TOOLS_QKCMD_SERVER_JSONLINES_H_

#include <cstddef>
#include <map>
#include <string>

namespace qkserver {

// The line (from 1) on which each value of a JSON text starts, by JSON
// pointer ("" for the whole text, "/parts/2" for an item, "/etag" for a
// member, whose line is that of its key). Empty when the text is not JSON.
class JsonLines {
 public:
  explicit JsonLines(const std::string& text);
  // The line of `pointer`, or of the nearest value that holds it.
  int LineOf(std::string pointer) const;

 private:
  std::map<std::string, int> lines_;
};

// The line of byte `offset` of `text`.
int LineAt(const std::string& text, size_t offset);

}  // namespace qkserver

#endif  // ZAZ_TOOLS_QKCMD_SERVER_JSONLINES_H_
