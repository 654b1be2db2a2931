#include <gtest/gtest.h>

#include "transport/RunExchange.h"

namespace {

// Secret values never reach the book: each secret header's value becomes
// "***", whatever the case of its name and however its line ends; every
// other byte stays as it was.
TEST(RunExchangeTest, MaskSecretsHidesEverySecretValueAndNothingElse) {
  const struct {
    const char* head;
    const char* masked;
  } cases[] = {
      {"POST /x HTTP/1.1\r\nQK-COOKIE: s3cret\r\nAPPID: a\r\n\r\n",
       "POST /x HTTP/1.1\r\nQK-COOKIE: ***\r\nAPPID: a\r\n\r\n"},
      {"qk-cookie:s3cret\r\n", "qk-cookie: ***\r\n"},
      {"Proxy-Authorization: Basic dXNlcjpwdw==\nAuthorization: Basic eDp5\n",
       "Proxy-Authorization: ***\nAuthorization: ***\n"},
      {"QK-COOKIE: last line without an end", "QK-COOKIE: ***"},
      // A name that only starts like a secret one, or a value that holds one.
      {"QK-COOKIES: kept\r\nX-Note: QK-COOKIE: kept\r\n",
       "QK-COOKIES: kept\r\nX-Note: QK-COOKIE: kept\r\n"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSecrets(c.head), c.masked) << c.head;
}

TEST(RunExchangeTest, BookKeepsOneExchangePerTaskUntilForgotten) {
  CRunExchangeBook book;
  RunExchange found;
  EXPECT_FALSE(book.Find(7, &found));
  book.BeginRun(7);
  ASSERT_TRUE(book.Find(7, &found));
  EXPECT_EQ(found.nMsToHead, -1);
  EXPECT_EQ(found.requestHead, "");
  book.BeginRun(0);  // no task: never kept
  EXPECT_FALSE(book.Find(0, &found));
  book.Forget(7);
  EXPECT_FALSE(book.Find(7, &found));
}

}  // namespace
