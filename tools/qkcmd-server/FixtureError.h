#ifndef ZAZ_TOOLS_QKCMD_SERVER_FIXTUREERROR_H_
#define ZAZ_TOOLS_QKCMD_SERVER_FIXTUREERROR_H_

#include <stdexcept>
#include <string>
#include <utility>

namespace qkserver {

// Why a fixture file cannot be served, and where: `pointer` is the JSON
// pointer ("/parts/2/gzip") of the value at fault, empty for the whole file.
class FixtureError : public std::invalid_argument {
 public:
  FixtureError(std::string pointer, const std::string& why)
      : std::invalid_argument(why), pointer_(std::move(pointer)) {}
  const std::string& Pointer() const { return pointer_; }

 private:
  std::string pointer_;
};

}  // namespace qkserver

#endif  // ZAZ_TOOLS_QKCMD_SERVER_FIXTUREERROR_H_
