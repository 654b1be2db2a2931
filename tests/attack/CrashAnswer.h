// The multi-part answer of the crash test, shared by the test's server and
// the helper program that checks what a restart serves: version v, part n
// of three, large enough that writing the cache file takes a while.
#ifndef ZAZ_TESTS_ATTACK_CRASHANSWER_H_
#define ZAZ_TESTS_ATTACK_CRASHANSWER_H_

#include <cstdio>
#include <string>

namespace attacktest {

constexpr int kCrashParts = 3;

inline std::string CrashPartData(int nVersion, int nPart) {
  std::string data = "version " + std::to_string(nVersion) + " part " + std::to_string(nPart) + " ";
  data.append(static_cast<size_t>(24000 + 1000 * nPart), static_cast<char>('a' + nPart));
  return data;
}

// The version a part's data names, or -1 when the data is no part of any
// version.
inline int CrashPartVersion(const std::string& data, int nPart) {
  int nVersion = -1;
  if (std::sscanf(data.c_str(), "version %d", &nVersion) != 1) return -1;
  return data == CrashPartData(nVersion, nPart) ? nVersion : -1;
}

}  // namespace attacktest

#endif  // ZAZ_TESTS_ATTACK_CRASHANSWER_H_
