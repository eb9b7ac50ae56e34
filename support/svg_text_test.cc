/*
 * Calls the text helpers with literal input and compares the returned strings and widths; no state
 * passes between the tests. Strings are matched exactly, while widths are tested mostly as ratios
 * and bounds, so the width table can be adjusted without rewriting them.
 */
#include "support/svg_text.h"

#include <gtest/gtest.h>

namespace kesp_support {
namespace {

TEST(SvgTextTest, EscapesMarkupAndReplacesWhatXmlCannotHold) {
  struct Case {
    const char* what;
    std::string text;
    std::string escaped;
  };
  // clang-format off
  const Case cases[] = {
      {"plain", "Homo sapiens", "Homo sapiens"},
      {"markup", "A&B <c> \"d\" 'e'", "A&amp;B &lt;c&gt; &quot;d&quot; &apos;e&apos;"},
      {"control characters", std::string("a\tb\x01" "c\x7F", 6), "a?b?c?"},
      {"a NUL", std::string("a\0b", 3), "a?b"},
      {"line ends stay", "one\ntwo", "one\ntwo"},
      {"UTF-8 kept", "Bj\xC3\xB6rk \xE2\x80\x93 \xF0\x9F\x90\x92", "Bj\xC3\xB6rk \xE2\x80\x93 \xF0\x9F\x90\x92"},
      {"Latin-1 byte", "Bj\xF6rk", "Bj?rk"},
      {"cut sequence at the end", "ab\xE2\x80", "ab??"},
      {"overlong form", "\xC0\xAF", "??"},
      {"surrogate", "\xED\xA0\x80", "???"},
      {"stray continuation", "\x80z", "?z"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(EscapeXml(c.text), c.escaped);
  }
}

TEST(SvgTextTest, NumberForms) {
  EXPECT_EQ(FixedText(95, 2), "95.00");
  EXPECT_EQ(FixedText(5, 3), "5.000");
  EXPECT_EQ(FixedText(12.345, 3), "12.345");
  EXPECT_EQ(FixedText(100, 2), "100.00");
  // Two decimals print this as "-0.00"; FixedText drops the sign because no digit other than zero
  // is left.
  EXPECT_EQ(FixedText(-0.0001, 2), "0.00");
  EXPECT_EQ(CoordText(12), "12");
  EXPECT_EQ(CoordText(12.5), "12.5");
  EXPECT_EQ(CoordText(0.125), "0.125");
  // 1000.4 rounds to 1000, which prints as "1.000"; the zeros go first and then the bare point.
  EXPECT_EQ(CoordText(1.0004), "1");
  EXPECT_EQ(CoordText(-0.0001), "0");
  EXPECT_EQ(CoordText(-3.25), "-3.25");
}

TEST(SvgTextTest, WidthGrowsWithTheLettersAndCountsCharactersNotBytes) {
  EXPECT_EQ(TextWidth("", 13), 0);
  EXPECT_LT(TextWidth("iiii", 10), TextWidth("MMMM", 10));
  EXPECT_DOUBLE_EQ(TextWidth("Ana", 20), 2 * TextWidth("Ana", 10));
  // One wide character for a two-byte letter, not two.
  EXPECT_DOUBLE_EQ(TextWidth("\xC3\xB6", 10), TextWidth("\xE2\x80\x93", 10));
  EXPECT_GE(TextWidth("\xC3\xB6", 10), TextWidth("o", 10));
  // The letter counts 1000 thousandths against 1224 for "oo"; counted per byte it would be 2000
  // and fail here.
  EXPECT_LT(TextWidth("\xC3\xB6", 10), TextWidth("oo", 10));
  EXPECT_GT(TextWidth("WWW", 10), 29);
}

}  // namespace
}  // namespace kesp_support
