#include <gtest/gtest.h>

#include "HeadLines.h"

namespace {

TEST(HeadLinesTest, OneMarkedLinePerHeaderLine) {
  const struct {
    const char* head;
    const char* shown;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", "< HTTP/1.1 200 OK\n< Content-Length: 5\n"},
      {"HTTP/1.0 304 Not Modified\n\n", "< HTTP/1.0 304 Not Modified\n"},
      {"HTTP/1.1 200 OK\r\nX-Tab: a\tb", "< HTTP/1.1 200 OK\n< X-Tab: a\tb\n"},
      {"X-Evil: \x1b[2Jgone\x7f\r\n\r\n", "< X-Evil: \\x1b[2Jgone\\x7f\n"},
      {"X-Cr: a\rb\r\n", "< X-Cr: a\\x0db\n"},
      {"", ""},
      {"\r\n\r\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(qkcmd::HeadLines(c.head, "< "), c.shown) << c.head;
}

}  // namespace
