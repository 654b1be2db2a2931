// InternetCanonicalizeUrlA and InternetCrackUrlA.
#include <gtest/gtest.h>
#include <wininet.h>

#include <string>

namespace {

// Turns a failure into text, so that a table row needs a single comparison and a mismatch shows
// the error code.
std::string Canonical(const std::string& url, DWORD flags) {
  char buffer[512];
  DWORD length = sizeof buffer;
  if (!InternetCanonicalizeUrlA(url.c_str(), buffer, &length, flags)) {
    return "error " + std::to_string(GetLastError());
  }
  // On success the length leaves out the terminating zero.
  EXPECT_EQ(length, strlen(buffer));
  return buffer;
}

struct CanonCase {
  const char* url;
  DWORD flags;
  const char* expected;
};

TEST(CanonicalizeUrl, Table) {
  const CanonCase cases[] = {
      // What the command URL looks like, and escapes that must survive.
      {"http://127.0.0.1:8080/DORevEdo/mod/cmd.qksvr", ICU_BROWSER_MODE,
       "http://127.0.0.1:8080/DORevEdo/mod/cmd.qksvr"},
      {"http://h/DORevEdo/a%2Fb/c%3Fd%23e.qksvr", ICU_BROWSER_MODE,
       "http://h/DORevEdo/a%2Fb/c%3Fd%23e.qksvr"},
      // Browser mode escapes the path and leaves ? and # parts alone.
      {"http://host:8080/a b/c d?x y#f g", ICU_BROWSER_MODE,
       "http://host:8080/a%20b/c%20d?x y#f g"},
      {"http://h/p%20q%zz<>\"{}|\\^`~!", ICU_BROWSER_MODE,
       "http://h/p%20q%zz%3C%3E%22%7B%7D%7C/%5E%60~!"},
      {"http://h/[x]\x7f\x80\xff", ICU_BROWSER_MODE, "http://h/%5Bx%5D%7F%80%FF"},
      {"http://h/a\tb\r\n", ICU_BROWSER_MODE, "http://h/ab"},
      {"  http://h/a b  ", ICU_BROWSER_MODE, "http://h/a%20b"},
      // Dot segments go; the root is never left.
      {"http://Host/Dir/../x/./y", ICU_BROWSER_MODE, "http://Host/x/y"},
      {"http://h/a/../../b", ICU_BROWSER_MODE, "http://h/b"},
      {"http://h/a/..", ICU_BROWSER_MODE, "http://h/"},
      {"http://h/a/.", ICU_BROWSER_MODE, "http://h/a/"},
      {"HTTP://H:80", ICU_BROWSER_MODE, "HTTP://H:80/"},
      // The other flags.
      {"http://h/a?b c#d e", 0, "http://h/a?b%20c#d%20e"},
      {"http://h/a b", ICU_NO_ENCODE, "http://h/a b"},
      {"http://h/a b%41", ICU_DECODE, "http://h/a%20bA"},
      {"http://h/a b<", ICU_ENCODE_SPACES_ONLY, "http://h/a%20b<"},
      {"http://h/a/../b", ICU_NO_META, "http://h/a/../b"},
      {"http://h/100%", ICU_ENCODE_PERCENT, "http://h/100%25"},
      // Without a scheme nothing is taken apart.
      {"foo bar", ICU_BROWSER_MODE, "foo%20bar"},
  };
  for (const CanonCase& c : cases) {
    // EXPECT, not ASSERT, so one wrong row does not hide those after it. Canonical() returns a
    // std::string, so text is compared and not pointers.
    EXPECT_EQ(Canonical(c.url, c.flags), c.expected) << c.url << " flags " << std::hex << c.flags;
  }
}

// The length goes in as the size of the buffer and comes back with one of two meanings: the
// characters written, without the zero, on success, or the size needed, with the zero, when the
// buffer is too small.
TEST(CanonicalizeUrl, BufferProtocol) {
  const char* url = "http://h/a b";  // canonical: 14 characters
  // Room for the text but not for its zero: the URL has 12 characters, and its space grows by two
  // when it becomes %20.
  char small[14];
  DWORD length = sizeof small;
  EXPECT_FALSE(InternetCanonicalizeUrlA(url, small, &length, ICU_BROWSER_MODE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(length, 15u);  // with the terminating zero

  char exact[15];
  // Set again before each call, since the call before it has overwritten it.
  length = sizeof exact;
  ASSERT_TRUE(InternetCanonicalizeUrlA(url, exact, &length, ICU_BROWSER_MODE));
  EXPECT_EQ(length, 14u);
  EXPECT_STREQ(exact, "http://h/a%20b");

  // In place, as the session does it.
  char buffer[2048] = "http://h/x y/../z w";
  length = sizeof buffer;
  // Source and target are the same memory although the text both shrinks and grows: "x y/../" is
  // removed and the space in "z w" becomes %20.
  ASSERT_TRUE(InternetCanonicalizeUrlA(buffer, buffer, &length, ICU_BROWSER_MODE));
  EXPECT_STREQ(buffer, "http://h/z%20w");
  EXPECT_EQ(length, strlen(buffer));

  length = sizeof buffer;
  EXPECT_FALSE(InternetCanonicalizeUrlA(nullptr, buffer, &length, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// In a row with an error the fields after it are not compared.
struct CrackCase {
  const char* url;
  DWORD flags;
  DWORD error;  // 0: cracks
  INTERNET_SCHEME scheme;
  const char* host;
  const char* path;
  INTERNET_PORT port;
};

TEST(CrackUrl, Table) {
  // Without a port, or with nothing after the colon, the scheme decides: 80, 443 or 21, and 0 for
  // an unknown scheme. 65535 is the highest port that cracks. An IPv6 host keeps its brackets, and
  // a URL that ends after the host gives an empty path, not "/".
  const CrackCase cases[] = {
      {"http://host:8080/a/b?q=1#f", ICU_ESCAPE, 0, INTERNET_SCHEME_HTTP, "host", "/a/b?q=1#f",
       8080},
      {"https://h/x", ICU_ESCAPE, 0, INTERNET_SCHEME_HTTPS, "h", "/x", 443},
      {"HTTP://h", ICU_ESCAPE, 0, INTERNET_SCHEME_HTTP, "h", "", 80},
      {"http://h:/x", ICU_ESCAPE, 0, INTERNET_SCHEME_HTTP, "h", "/x", 80},
      {"http://u:p@h:81/x", ICU_ESCAPE, 0, INTERNET_SCHEME_HTTP, "h", "/x", 81},
      {"http://[::1]:99/p", ICU_ESCAPE, 0, INTERNET_SCHEME_HTTP, "[::1]", "/p", 99},
      {"http://h:65535/", ICU_ESCAPE, 0, INTERNET_SCHEME_HTTP, "h", "/", 65535},
      {"ftp://h/a%20b", ICU_ESCAPE, 0, INTERNET_SCHEME_FTP, "h", "/a%20b", 21},
      {"foo://h/x", ICU_ESCAPE, 0, INTERNET_SCHEME_UNKNOWN, "h", "/x", 0},
      // ICU_ESCAPE keeps escapes, so that %2F and %3F stay data.
      {"http://h/a%20b%2F%3F", ICU_ESCAPE, 0, INTERNET_SCHEME_HTTP, "h", "/a%20b%2F%3F", 80},
      {"http://h/a%20b%2F", ICU_DECODE, 0, INTERNET_SCHEME_HTTP, "h", "/a b/", 80},
      // Refused: a port would wrap, is not a number, no host, no scheme.
      {"http://h:65536/", ICU_ESCAPE, ERROR_INTERNET_INVALID_URL, INTERNET_SCHEME_UNKNOWN, "", "",
       0},
      {"http://h:8a/", ICU_ESCAPE, ERROR_INTERNET_INVALID_URL, INTERNET_SCHEME_UNKNOWN, "", "", 0},
      {"http:///x", ICU_ESCAPE, ERROR_INTERNET_INVALID_URL, INTERNET_SCHEME_UNKNOWN, "", "", 0},
      {"http://[::1/x", ICU_ESCAPE, ERROR_INTERNET_INVALID_URL, INTERNET_SCHEME_UNKNOWN, "", "", 0},
      {"nonsense", ICU_ESCAPE, ERROR_INTERNET_UNRECOGNIZED_SCHEME, INTERNET_SCHEME_UNKNOWN, "", "",
       0},
      {"", ICU_ESCAPE, ERROR_INTERNET_UNRECOGNIZED_SCHEME, INTERNET_SCHEME_UNKNOWN, "", "", 0},
  };
  for (const CrackCase& c : cases) {
    SCOPED_TRACE(c.url);
    char host[256] = "";
    char path[2048] = "";
    URL_COMPONENTSA uc{};
    uc.dwStructSize = sizeof uc;
    // A pointer with a length asks for a copy of that component. Extra info is not asked for, so
    // "?q=1#f" stays at the end of the path.
    uc.lpszHostName = host;
    uc.dwHostNameLength = sizeof host;
    uc.lpszUrlPath = path;
    uc.dwUrlPathLength = sizeof path;
    // The row with the empty URL passes length 0, which also means "up to the terminating zero";
    // the URL is empty either way.
    const BOOL ok = InternetCrackUrlA(c.url, static_cast<DWORD>(strlen(c.url)), c.flags, &uc);
    if (c.error != 0) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(GetLastError(), c.error);
      // A refused URL has no components to compare.
      continue;
    }
    ASSERT_TRUE(ok) << GetLastError();
    EXPECT_EQ(uc.nScheme, c.scheme);
    EXPECT_STREQ(host, c.host);
    // The length went in as the buffer's size and comes back as the characters copied, without the
    // zero.
    EXPECT_EQ(uc.dwHostNameLength, strlen(c.host));
    EXPECT_STREQ(path, c.path);
    EXPECT_EQ(uc.dwUrlPathLength, strlen(c.path));
    EXPECT_EQ(uc.nPort, c.port);
  }
}

TEST(CrackUrl, ComponentProtocol) {
  const char* url = "http://user:pw@longhost:81/xy?z#w";

  // A buffer too small for its component fails the call and tells the size.
  char host[4];
  URL_COMPONENTSA uc{};
  uc.dwStructSize = sizeof uc;
  uc.lpszHostName = host;
  uc.dwHostNameLength = sizeof host;
  // A length of 0 takes the URL up to its terminating zero.
  EXPECT_FALSE(InternetCrackUrlA(url, 0, 0, &uc));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // "longhost" has 8 characters, and the terminating zero makes 9.
  EXPECT_EQ(uc.dwHostNameLength, 9u);

  // Null pointers with a length point into the URL; extra info splits the
  // path; the 32-bit structure size is accepted.
  URL_COMPONENTSA parts{};
  parts.dwStructSize = ZAZ_URL_COMPONENTSA_SIZE32;
  // Here the 1 only says that the component is wanted; the call replaces it with the real length.
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUserNameLength = 1;
  parts.dwPasswordLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = 1;
  ASSERT_TRUE(InternetCrackUrlA(url, 0, 0, &parts));
  // The components lie inside the URL with no zero after them, so each needs its length to become
  // a string.
  auto text = [](LPSTR p, DWORD n) { return std::string(p, n); };
  EXPECT_EQ(text(parts.lpszScheme, parts.dwSchemeLength), "http");
  EXPECT_EQ(text(parts.lpszUserName, parts.dwUserNameLength), "user");
  EXPECT_EQ(text(parts.lpszPassword, parts.dwPasswordLength), "pw");
  EXPECT_EQ(text(parts.lpszHostName, parts.dwHostNameLength), "longhost");
  EXPECT_EQ(text(parts.lpszUrlPath, parts.dwUrlPathLength), "/xy");
  EXPECT_EQ(text(parts.lpszExtraInfo, parts.dwExtraInfoLength), "?z#w");
  EXPECT_EQ(parts.lpszHostName, url + 15);
  EXPECT_EQ(parts.nPort, 81);

  // The length limits what is looked at.
  URL_COMPONENTSA cut{};
  cut.dwStructSize = sizeof cut;
  cut.dwUrlPathLength = 1;
  ASSERT_TRUE(InternetCrackUrlA("http://h/abcdef", 10, 0, &cut));
  EXPECT_EQ(std::string(cut.lpszUrlPath, cut.dwUrlPathLength), "/a");

  URL_COMPONENTSA bad{};
  // Neither of the structure sizes accepted above, so the call is refused before the URL matters.
  bad.dwStructSize = 20;
  EXPECT_FALSE(InternetCrackUrlA(url, 0, 0, &bad));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// The two calls in the order the session makes them.
TEST(CrackUrl, AfterCanonicalize) {
  char url[2048] = "http://127.0.0.1:8080/DORevEdo/mod ule/cmd.qksvr";
  DWORD length = sizeof url;
  ASSERT_TRUE(InternetCanonicalizeUrlA(url, url, &length, ICU_BROWSER_MODE));
  char host[256];
  char path[2048];
  URL_COMPONENTSA uc{};
  uc.dwStructSize = sizeof uc;
  uc.lpszHostName = host;
  uc.dwHostNameLength = sizeof host;
  uc.lpszUrlPath = path;
  uc.dwUrlPathLength = sizeof path;
  // The length from the first call fits here unchanged, as it does not count the zero. ICU_ESCAPE
  // keeps the %20 that canonicalizing put in; ICU_DECODE would turn it back into a space.
  ASSERT_TRUE(InternetCrackUrlA(url, length, ICU_ESCAPE, &uc));
  EXPECT_STREQ(host, "127.0.0.1");
  EXPECT_STREQ(path, "/DORevEdo/mod%20ule/cmd.qksvr");
  EXPECT_EQ(uc.nPort, 8080);
  EXPECT_EQ(uc.nScheme, INTERNET_SCHEME_HTTP);
}

}  // namespace
