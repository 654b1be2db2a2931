/*
 * Checks the byte-level behaviour of CString, from trimming, formatting and searching to editing,
 * direct buffer access and tokenizing. Results mostly pass through Bytes, which keeps the full
 * length, so zeros inside the text take part in the comparison. Calls that must reject their
 * arguments run inside ThrowsInvalidArg, which turns the exception into a bool. Tests with many
 * edge cases loop over a local table and print the input or the case index on failure. The tests
 * share no state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "afx.h"

namespace {

// The length is passed explicitly because a copy made from the pointer alone would stop at the
// first zero byte.
std::string Bytes(const CString& s) { return std::string(s.GetString(), s.GetLength()); }

// Runs f and reports whether it threw CInvalidArgException.
template <class F>
bool ThrowsInvalidArg(F f) {
  try {
    f();
  } catch (CInvalidArgException* e) {
    // MFC exceptions are caught by pointer and released through Delete, not with the delete
    // operator.
    e->Delete();
    return true;
  }
  return false;
}

TEST(CStringTrim, WhiteSpaceIsTheSixAsciiSpaces) {
  struct Case {
    const char* in;
    const char* both;
    const char* left;
    const char* right;
  };
  const Case cases[] = {
      {" \t\r\n\v\fab c\f\v\n\r\t ", "ab c", "ab c\f\v\n\r\t ", " \t\r\n\v\fab c"},
      {" \t\r\n ", "", "", ""},
      {"", "", "", ""},
      {"x", "x", "x", "x"},
      // Bytes above 0x7F are text in the host's code page, never space.
      {"\xA0 x \x85", "\xA0 x \x85", "\xA0 x \x85", "\xA0 x \x85"},
  };
  for (const Case& c : cases) {
    // Trimming edits the string in place, so each variant needs its own copy of the input.
    CString both(c.in), left(c.in), right(c.in);
    EXPECT_EQ(Bytes(both.Trim()), c.both) << c.in;
    EXPECT_EQ(Bytes(left.TrimLeft()), c.left) << c.in;
    EXPECT_EQ(Bytes(right.TrimRight()), c.right) << c.in;
  }
}

TEST(CStringTrim, CharAndSetOverloads) {
  CString s("xxabxx");
  EXPECT_EQ(Bytes(s.Trim('x')), "ab");
  CString t("-=a-b=-");
  // The argument is a set of characters, not a prefix: '-' and '=' go from both ends in whatever
  // order they occur, and the inner '-' stays because trimming stops at the first character
  // outside the set.
  EXPECT_EQ(Bytes(t.Trim("-=")), "a-b");
  CString u("--a");
  EXPECT_EQ(Bytes(u.TrimRight('-')), "--a");
  EXPECT_EQ(Bytes(u.TrimLeft('-')), "a");
  CString v("  a  ");
  // An empty set trims nothing, unlike the call without arguments, which would strip these spaces.
  EXPECT_EQ(Bytes(v.Trim("")), "  a  ");
}

TEST(CStringFormat, AnyLength) {
  std::string big(100000, 'q');
  CString s;
  s.Format("<%s>%d", big.c_str(), 7);
  EXPECT_EQ(Bytes(s), "<" + big + ">7");
  s.AppendFormat("%s", big.c_str());
  // Format left 100000 + 3 characters, the three being '<', '>' and '7', and the append adds
  // another 100000.
  EXPECT_EQ(s.GetLength(), 100000 * 2 + 3);
  s.Format("%s", "");
  EXPECT_TRUE(s.IsEmpty());
}

TEST(CStringFormat, MayUseItsOwnText) {
  CString s("ab");
  // The arguments point into the buffer that Format replaces, so the output must be complete
  // before the old text is overwritten or released.
  s.Format("%s-%s", s.GetString(), s.GetString());
  EXPECT_EQ(Bytes(s), "ab-ab");
  s.AppendFormat("|%s", s.GetString());
  EXPECT_EQ(Bytes(s), "ab-ab|ab-ab");
  // 1LL << 40 does not fit in 32 bits, so the expected digits show that %lld takes a 64-bit
  // argument.
  s.Format("%04d%02d%02d-%02d%02d%02d %.2f %lld", 2024, 1, 31, 23, 59, 9, 1.5, 1LL << 40);
  EXPECT_EQ(Bytes(s), "20240131-235909 1.50 1099511627776");
}

TEST(CStringBytes, EmbeddedZerosSurvive) {
  // The explicit length keeps both zeros and leaves out the literal's own terminator, which would
  // be a fifth byte.
  const CString s("a\0b\0", 4);
  EXPECT_EQ(s.GetLength(), 4);
  CString copy = s;
  copy += s;
  copy += CString("\0", 1);
  EXPECT_EQ(Bytes(copy), std::string("a\0b\0a\0b\0\0", 9));
  EXPECT_EQ(s.Find('b'), 2);
  // Starting at index 2 skips the zero at index 1, so the one at index 3 is found.
  EXPECT_EQ(s.Find('\0', 2), 3);
  EXPECT_EQ(Bytes(s.Mid(1, 2)), std::string("\0b", 2));
  EXPECT_EQ(Bytes(s.Right(1)), std::string("\0", 1));
  // Equality and order see every byte, not just the C-string part.
  EXPECT_FALSE(s == CString("a\0c\0", 4));
  // The pointer operand ends at its first zero and is one byte long against four, so s is unequal
  // and, with the same first byte, the greater one.
  EXPECT_FALSE(s == "a");
  EXPECT_GT(s.Compare("a"), 0);
  EXPECT_LT(CString("a\0b", 3), CString("a\0c", 3));
  CString moved(std::move(copy));
  EXPECT_EQ(moved.GetLength(), 9);
}

TEST(CStringBytes, HighBytesPassThroughUnchanged) {
  const char raw[] = "\xB2\xE2\xCA\xD4 Ab\xFF";
  CString s(raw);
  EXPECT_EQ(Bytes(s), raw);
  // Only the ASCII letters change. A Latin-1 case mapping would also alter \xE2 here and \xCA in
  // the lower-case check.
  EXPECT_EQ(Bytes(CString(raw).MakeUpper()), "\xB2\xE2\xCA\xD4 AB\xFF");
  EXPECT_EQ(Bytes(CString(raw).MakeLower()), "\xB2\xE2\xCA\xD4 ab\xFF");
  // Compare orders bytes as unsigned values.
  EXPECT_GT(CString("\x80"), CString("a"));
  EXPECT_LT("a", CString("\xFF"));
}

TEST(CStringFind, Edges) {
  const CString s("abcabc");
  struct Case {
    int got;
    int want;
  };
  // A start equal to the length finds nothing, and a negative start gives -1 instead of being
  // moved to 0. An empty search text is found at 0.
  const Case cases[] = {
      {s.Find('a'), 0},         {s.Find('a', 1), 3},       {s.Find('a', 4), -1},
      {s.Find('c', 5), 5},      {s.Find('c', 6), -1},      {s.Find('a', -1), -1},
      {s.Find('a', 99), -1},    {s.Find("bc"), 1},         {s.Find("bc", 2), 4},
      {s.Find("bcd"), -1},      {s.Find(""), 0},           {s.Find("c", 7), -1},
      {s.ReverseFind('a'), 3},  {s.ReverseFind('z'), -1},  {s.FindOneOf("xc"), 2},
      {s.FindOneOf("xyz"), -1}, {CString().Find('a'), -1}, {CString().ReverseFind('a'), -1},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
  }
}

TEST(CStringMid, ClampsLikeMfc) {
  const CString s("hello");
  struct Case {
    CString got;
    const char* want;
  };
  // A negative start becomes 0 without shortening the count, so Mid(-2, 2) gives "he" and not an
  // empty string. A negative count gives an empty string, and one that is too large stops at the
  // end of the text.
  const Case cases[] = {
      {s.Mid(0), "hello"},
      {s.Mid(2), "llo"},
      {s.Mid(5), ""},
      {s.Mid(9), ""},
      {s.Mid(-3), "hello"},
      {s.Mid(1, 3), "ell"},
      {s.Mid(1, 99), "ello"},
      {s.Mid(1, -1), ""},
      {s.Mid(-2, 2), "he"},
      {s.Mid(5, 1), ""},
      {s.Left(2), "he"},
      {s.Left(-1), ""},
      {s.Left(99), "hello"},
      {s.Right(2), "lo"},
      {s.Right(-1), ""},
      {s.Right(99), "hello"},
      {s.SpanIncluding("leh"), "hell"},
      {s.SpanExcluding("o"), "hell"},
      {s.SpanExcluding("z"), "hello"},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    EXPECT_EQ(Bytes(cases[i].got), cases[i].want) << "case " << i;
  }
}

TEST(CStringCompare, NoCaseFoldsAsciiLettersOnly) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      {"QK-Cookie", "qk-cookie", 0},
      {"abc", "ABD", -1},
      {"ab", "AB c", -1},
      {"b", "A", 1},
      {"", "", 0},
      {"", "a", -1},
      // '@' and '`' differ by the case bit but are not letters.
      {"@", "`", -1},
      {"[", "{", -1},
      // No folding above 0x7F.
      {"\xE4", "\xC4", 1},
  };
  for (const Case& c : cases) {
    int r = CString(c.a).CompareNoCase(c.b);
    // Reduces r to 1, 0 or -1, so the test depends on the sign of the result and not on its size.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    r = CString(c.a).CompareNoCase(CString(c.b));
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(CStringCompare, OperatorsWithPointersAndStrings) {
  const CString a("abc");
  EXPECT_TRUE(a == "abc" && "abc" == a && a == CString("abc"));
  EXPECT_TRUE(a != "abd" && "abd" != a);
  EXPECT_TRUE(a < "abd" && "abb" < a && a <= "abc" && "abc" <= a);
  EXPECT_TRUE(a > "ab" && "abcd" > a && a >= "abc" && "abc" >= a);
  EXPECT_FALSE(a < a || a > a);
  // A null pointer compares as empty text.
  EXPECT_TRUE(CString() == static_cast<LPCTSTR>(NULL));
}

TEST(CStringEdit, ReplaceRemoveInsertDelete) {
  CString s("aaaa");
  // Matches do not overlap: the scan goes on behind each replaced pair, so "aaaa" holds two
  // matches and not three.
  EXPECT_EQ(s.Replace("aa", "b"), 2);
  EXPECT_EQ(Bytes(s), "bb");
  EXPECT_EQ(s.Replace("", "x"), 0);
  EXPECT_EQ(s.Replace("zz", "x"), 0);
  // A null replacement acts as empty text, so each match is deleted.
  EXPECT_EQ(s.Replace("b", static_cast<LPCTSTR>(NULL)), 2);
  EXPECT_TRUE(s.IsEmpty());

  CString t("a.b.c");
  EXPECT_EQ(t.Replace('.', '/'), 2);
  EXPECT_EQ(Bytes(t), "a/b/c");
  // The new text may be the string itself.
  EXPECT_EQ(t.Replace("b", t.GetString()), 1);
  // The inserted "a/b/c" contains a 'b' of its own, which is not scanned again; otherwise the
  // count would exceed 1.
  EXPECT_EQ(Bytes(t), "a/a/b/c/c");
  EXPECT_EQ(t.Remove('/'), 4);
  EXPECT_EQ(Bytes(t), "aabcc");

  // Insert returns the new length. Positions outside the text are clamped: 99 appends and -5 puts
  // the character in front.
  EXPECT_EQ(t.Insert(0, 'x'), 6);
  EXPECT_EQ(t.Insert(99, "yz"), 8);
  EXPECT_EQ(t.Insert(-5, '<'), 9);
  EXPECT_EQ(Bytes(t), "<xaabccyz");
  // Delete returns the length that remains. Removing "xaa" leaves "<bccyz"; the count of 99 is
  // then cut to the two characters from index 4 on, and a start past the end removes nothing.
  EXPECT_EQ(t.Delete(1, 3), 6);
  EXPECT_EQ(t.Delete(4, 99), 4);
  EXPECT_EQ(t.Delete(99), 4);
  EXPECT_EQ(Bytes(t), "<bcc");
  EXPECT_EQ(Bytes(t.MakeReverse()), "ccb<");
}

TEST(CStringEdit, GetAtSetAtCheckTheIndex) {
  CString s("ab");
  EXPECT_EQ(s.GetAt(1), 'b');
  EXPECT_EQ(s[2], '\0');  // the terminator is readable
  s.SetAt(0, 'z');
  EXPECT_EQ(Bytes(s), "zb");
  // Reading may go as far as the terminator at index 2, so 3 is the first bad index. Writing stops
  // one earlier, because SetAt(2) would overwrite the terminator.
  EXPECT_TRUE(ThrowsInvalidArg([&] { s.GetAt(3); }));
  EXPECT_TRUE(ThrowsInvalidArg([&] { s.GetAt(-1); }));
  EXPECT_TRUE(ThrowsInvalidArg([&] { s.SetAt(2, 'x'); }));
  // Null with a positive length is refused, while null alone makes an empty string, as the last
  // check shows.
  EXPECT_TRUE(ThrowsInvalidArg([&] { CString bad(static_cast<LPCTSTR>(NULL), 3); }));
  EXPECT_TRUE(ThrowsInvalidArg([&] { CString bad("abc", -1); }));
  EXPECT_EQ(Bytes(CString('x', 3)), "xxx");
  EXPECT_EQ(Bytes(CString('x', -2)), "");
  EXPECT_EQ(Bytes(CString(static_cast<LPCTSTR>(NULL))), "");
}

TEST(CStringBuffer, GetAndRelease) {
  CString s("ab");
  char* p = s.GetBuffer(16);
  EXPECT_EQ(std::string(p), "ab");
  std::strcpy(p, "hello world");
  // Writing through the pointer does not update the length; ReleaseBuffer without an argument
  // finds it again from the terminator.
  s.ReleaseBuffer();
  EXPECT_EQ(Bytes(s), "hello world");

  p = s.GetBuffer(0);
  p[0] = 'H';
  s.ReleaseBuffer(5);
  EXPECT_EQ(Bytes(s), "Hello");

  p = s.GetBufferSetLength(3);
  std::memcpy(p, "x\0y", 3);
  // The explicit 3 keeps the zero in the middle, which a call without an argument would take for
  // the end.
  s.ReleaseBuffer(3);
  EXPECT_EQ(Bytes(s), std::string("x\0y", 3));
  s.GetBuffer(0);
  s.ReleaseBuffer();  // -1 stops at the first zero
  EXPECT_EQ(Bytes(s), "x");
  EXPECT_TRUE(ThrowsInvalidArg([&] {
    s.GetBuffer(2);
    s.ReleaseBuffer(3);
  }));
}

TEST(CStringConcat, AllCombinations) {
  const CString a("a");
  EXPECT_EQ(Bytes(a + CString("b")), "ab");
  EXPECT_EQ(Bytes(a + "b"), "ab");
  EXPECT_EQ(Bytes("b" + a), "ba");
  EXPECT_EQ(Bytes(a + 'c'), "ac");
  EXPECT_EQ(Bytes('c' + a), "ca");
  CString s;
  s += a;
  s += "b";
  s += 'c';
  s += static_cast<LPCTSTR>(NULL);
  EXPECT_EQ(Bytes(s), "abc");
  s = s.GetString() + 1;  // assigning from its own buffer
  EXPECT_EQ(Bytes(s), "bc");
  s = 'z';
  EXPECT_EQ(Bytes(s), "z");
}

TEST(CStringTokenize, SkipsRunsOfDelimiters) {
  const CString s(";;a;bc;;d;");
  int pos = 0;
  std::string got;
  // Tokenize moves pos past each token and sets it to -1 when none is left, so the loop tests pos
  // and not the token. Leading, doubled and trailing semicolons yield no empty tokens.
  for (CString tok = s.Tokenize(";", pos); pos != -1; tok = s.Tokenize(";", pos)) {
    got += Bytes(tok) + "|";
  }
  EXPECT_EQ(got, "a|bc|d|");
}

}  // namespace
