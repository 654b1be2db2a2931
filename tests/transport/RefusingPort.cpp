/*
 * Binds a loopback port without listening, keeps it until destruction, and builds the URLs that
 * point to it.
 */
#include "RefusingPort.h"

namespace transporttest {

RefusingPort::RefusingPort() { m_nSocket = testsocket::BindLoopback(false, &m_nPort); }

RefusingPort::~RefusingPort() { testsocket::Close(m_nSocket); }

std::string RefusingPort::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_nPort) + path;
}

}  // namespace transporttest
