#ifndef ZAZ_TOOLS_QKCMD_SERVER_FIXTURECHECK_H_
#define ZAZ_TOOLS_QKCMD_SERVER_FIXTURECHECK_H_

#include <string>
#include <vector>

namespace qkserver {

struct FixtureCheck {
  size_t files = 0;                   // fixture files looked at
  std::vector<std::string> problems;  // each "FILE:LINE: reason", or "PATH: reason"
};

// Checks the fixture files at `path`: a folder served with --fixtures (its
// <module>/<command>.json files), or one such file. Every answer of every
// case is made once, so that whatever a request could meet is found.
FixtureCheck CheckFixtures(const std::string& path);

}  // namespace qkserver

#endif  // ZAZ_TOOLS_QKCMD_SERVER_FIXTURECHECK_H_
