// A tag of this test process, for the names of its scratch folders: test
// processes started in the same millisecond (ctest runs many at once) must
// not share one.
#ifndef ZAZ_TESTS_COMMON_PROCESSTAG_H_
#define ZAZ_TESTS_COMMON_PROCESSTAG_H_

#include <chrono>
#include <random>
#include <string>

inline const std::string& ProcessTag() {
  static const std::string s_tag = [] {
    std::random_device device;
    return std::to_string(device()) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  }();
  return s_tag;
}

#endif  // ZAZ_TESTS_COMMON_PROCESSTAG_H_
