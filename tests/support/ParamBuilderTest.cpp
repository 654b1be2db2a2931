/*
 * Runs lists of append and reset steps on a CParamBuilder and compares the joined text. The
 * builder puts its separators between items, alternating when it was given two, so the result
 * depends on how many items came before. Times are tested apart, including values that cannot be
 * converted.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/ParamBuilder.h"

namespace {

using Step = std::function<void(CParamBuilder&)>;

// The step keeps only the pointer and makes the CString when it runs, so the text must live that
// long, as the literals used here do.
Step Str(const char* s) {
  return [s](CParamBuilder& b) { b.Append(CString(s)); };
}

TEST(ParamBuilderTest, SeparatorsAndItems) {
  struct Case {
    const char* pszName;
    std::function<CParamBuilder()> make;
    std::vector<Step> steps;
    const char* pszExpected;
  };
  auto pairs = [] { return CParamBuilder(CString(":"), CString("\r\n")); };
  // A separator is written only when another item follows, so none trails. Empty items count: "A",
  // "", "B" gives "A:\r\nB". Seconds prints hours, minutes and seconds, 3725 being 01 02 05, and
  // hours grow past two digits, 360000 being 100 hours. Reset clears the count with the text, so
  // the next item is a first one again.
  const Case cases[] = {
      {"pairs", pairs, {Str("A"), Str("1"), Str("B"), Str("2")}, "A:1\r\nB:2"},
      {"pairs, fifth item",
       pairs,
       {Str("A"), Str("1"), Str("B"), Str("2"), Str("E")},
       "A:1\r\nB:2\r\nE"},
      {"one separator",
       [] { return CParamBuilder(CString(",")); },
       {Str("a"), Str("b"), Str("c")},
       "a,b,c"},
      {"no separator", [] { return CParamBuilder(); }, {Str("a"), Str("b")}, "ab"},
      {"single item", pairs, {Str("only")}, "only"},
      {"nothing", pairs, {}, ""},
      {"empty item still counts", pairs, {Str("A"), Str(""), Str("B")}, "A:\r\nB"},
      {"other item kinds",
       pairs,
       {[](CParamBuilder& b) { b.Append('x'); }, [](CParamBuilder& b) { b.Append(-42); },
        [](CParamBuilder& b) { b.Append(7L); }, [](CParamBuilder& b) { b.Append("lit"); }},
       "x:-42\r\n7:lit"},
      {"seconds",
       [] { return CParamBuilder(CString(" ")); },
       {[](CParamBuilder& b) { b.Append(CParamBuilder::Seconds(3725)); },
        [](CParamBuilder& b) { b.Append(CParamBuilder::Seconds(0)); },
        [](CParamBuilder& b) { b.Append(CParamBuilder::Seconds(86399)); },
        [](CParamBuilder& b) { b.Append(CParamBuilder::Seconds(360000)); }},
       "010205 000000 235959 1000000"},
      {"reset starts again",
       pairs,
       {Str("A"), Str("1"), Str("B"), [](CParamBuilder& b) { b.Reset(); }, Str("C"), Str("3"),
        Str("D")},
       "C:3\r\nD"},
      {"reset after an odd count",
       pairs,
       {Str("A"), [](CParamBuilder& b) { b.Reset(); }, Str("C"), Str("3"), Str("D"), Str("4")},
       "C:3\r\nD:4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    CParamBuilder builder = c.make();
    for (const Step& step : c.steps) step(builder);
    EXPECT_STREQ(static_cast<LPCTSTR>(builder.GetString()), c.pszExpected);
  }
}

TEST(ParamBuilderTest, TimesInLocalTime) {
  CParamBuilder builder(CString("|"));
  // The fields are given and printed in local time, so the expected text holds in any time zone.
  builder.Append(CTime(2024, 3, 5, 7, 8, 9));
  builder.Append(CTime(2024, 1, 31, 23, 59, 59));
  // Times that the runtime does not convert: before 1970, after the year 3000.
  builder.Append(CTime(-1));
  // Two days exceed any zone's offset, so this lies past the limit in local time too. A failed
  // conversion prints a zero date and -1 for each of hour, minute and second.
  builder.Append(CTime(__time64_t{32535215999} + 2 * 86400));
  EXPECT_STREQ(static_cast<LPCTSTR>(builder.GetString()),
               "20240305-070809|20240131-235959|00000000--1-1-1|00000000--1-1-1");
}

}  // namespace
