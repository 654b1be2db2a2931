// A loopback port that is bound but never listens, for as long as the
// object lives: every connection to it is refused.
#ifndef ZAZ_TESTS_TRANSPORT_REFUSINGPORT_H_
#define ZAZ_TESTS_TRANSPORT_REFUSINGPORT_H_

#include <string>

#include "common/TestSocket.h"

namespace transporttest {

class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  std::string Url(const std::string& path) const;

 private:
  testsocket::Library m_library;
  testsocket::Handle m_nSocket = testsocket::kNone;
  int m_nPort = 0;
};

}  // namespace transporttest

#endif  // ZAZ_TESTS_TRANSPORT_REFUSINGPORT_H_
