// What qkcmd --version prints: the versions and the pieces a build was made
// of, so that a report from another system says which build it came from.
#ifndef QKCMD_VERSION_H_
#define QKCMD_VERSION_H_

#include <string>

namespace qkcmd {

// "qkcmd 0.1.0" on the first line, then the library's version, the target,
// the inflater and the TLS backend, one a line.
std::string VersionText();

}  // namespace qkcmd

#endif  // QKCMD_VERSION_H_
