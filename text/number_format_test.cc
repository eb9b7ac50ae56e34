#include "text/number_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace kesp {
namespace {

struct FixedCase {
  double value;
  int width;
  int decimals;
  const char* expected;
};

TEST(FormatFixedTest, WritesTheFixedForm) {
  const FixedCase cases[] = {
      {100, 8, 2, "  100.00"},
      {50, 7, 3, " 50.000"},
      {0.125, 8, 2, "    0.13"},               // a half goes up
      {58.124999999999996, 8, 2, "   58.13"},  // 13.95/24*100: 12 digits say 58.1250000000
      {13.95 / 24 * 100, 8, 2, "   58.13"},
      {0.0004, 8, 3, "   0.000"},
      {0.0005, 8, 3, "   0.001"},  // the first dropped digit is the first digit
      {0.00049, 8, 3, "   0.000"},
      {0.00004, 8, 3, "   0.000"},
      {1000, 7, 3, "1000.000"},  // longer than the width: written whole
      {0, 8, 3, "   0.000"},
      {0, 1, 0, "0"},
      {-0.25, 8, 2, "   -0.25"},
      {-0.0004, 8, 3, "  -0.000"},  // a negative value keeps its sign
      {-0.0, 8, 3, "   0.000"},
      {-0.125, 0, 2, "-0.13"},
      {-3.14159, 8, 3, "  -3.142"},
      {9.9996, 8, 3, "  10.000"},  // carry out of the first digit
      {99.995, 0, 2, "100.00"},
      {0.9995, 0, 3, "1.000"},
      {0.05, 0, 1, "0.1"},
      {0.0625, 0, 3, "0.063"},
      {2.5, 0, 0, "3"},
      {33.333333333333336, 8, 3, "  33.333"},
      {66.66666666666667, 8, 3, "  66.667"},
      {0.012345, 0, 5, "0.01235"},             // zeros after the point first
      {123456789012.0, 0, 0, "123456789010"},  // 11 significant digits at most
      {1234567.891, 0, 11, "1234567.89100000000"},
      {1.5e-7, 0, 11, "0.00000015000"},
      {7, 3, 0, "  7"},
      {0.125, 8, 15, "0.12500000000"},  // decimals above 11 count as 11
      {0.125, -4, 2, "0.13"},
  };
  for (const FixedCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " w" << c.width << " d" << c.decimals);
    EXPECT_EQ(FormatFixed(c.value, c.width, c.decimals), c.expected);
  }
}

TEST(FormatFloatingTest, WritesSeventeenCharacters) {
  const struct {
    double value;
    const char* expected;
  } cases[] = {
      {0.5, " 5.0000000000E-01"},
      {100, " 1.0000000000E+02"},
      {-0.25, "-2.5000000000E-01"},
      {1.0 / 3, " 3.3333333333E-01"},
      {2.0 / 3, " 6.6666666667E-01"},
      {0, " 0.0000000000E+00"},
      {-0.0, " 0.0000000000E+00"},
      {1, " 1.0000000000E+00"},
      {0.0001, " 1.0000000000E-04"},
      {1.0 / 7, " 1.4285714286E-01"},
      {0.99999999999951, " 1.0000000000E+00"},  // carry into a new first digit
      {9.99999999995, " 1.0000000000E+01"},
      {9.99999999994, " 9.9999999999E+00"},
      {1.7e38, " 1.7000000000E+38"},
      {-2.9e-39, "-2.9000000000E-39"},
      {12345678901234.0, " 1.2345678901E+13"},
      {12345678905000.0, " 1.2345678905E+13"},
      {12345678905500.0, " 1.2345678906E+13"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(FormatFloating(c.value), c.expected);
  }
}

TEST(FormatIntegerTest, NoLeadingBlanks) {
  EXPECT_EQ(FormatInteger(0), "0");
  EXPECT_EQ(FormatInteger(137), "137");
  EXPECT_EQ(FormatInteger(-12), "-12");
  EXPECT_EQ(FormatInteger(INT64_MIN), "-9223372036854775808");
}

TEST(ParseIntegerTest, AcceptsSignedDecimalAndHexadecimal) {
  const struct {
    const char* text;
    bool ok;
    std::int32_t value;
  } cases[] = {
      {"0", true, 0},
      {"3", true, 3},
      {"+17", true, 17},
      {"-17", true, -17},
      {"$1F", true, 31},
      {"$1f", true, 31},
      {"-$10", true, -16},
      {"+$aBc", true, 0xabc},
      {"70000", true, 70000},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"$7FFFFFFF", true, 2147483647},
      {"-$80000000", true, INT32_MIN},
      {"00000000000000000000000000000012", true, 12},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"$80000000", false, 0},
      {"$FFFFFFFF", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"+", false, 0},
      {"$", false, 0},
      {"-$", false, 0},
      {"$G", false, 0},
      {"1F", false, 0},
      {"1.0", false, 0},
      {"--1", false, 0},
      {"+-1", false, 0},
      {"$-1", false, 0},
      {":", false, 0},
      {"1e3", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::int32_t value = -99;
    EXPECT_EQ(ParseInteger(c.text, value), c.ok);
    EXPECT_EQ(value, c.value);
  }
}

TEST(ParseRealTest, AcceptsTheNumberGrammar) {
  const struct {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"0", true, 0},         {"1", true, 1},
      {"-1", true, -1},       {"+2.5", true, 2.5},
      {"2.", true, 2},        {".5", true, 0.5},
      {"-.5", true, -0.5},    {"5.0000000000E-01", true, 0.5},
      {"1e2", true, 100},     {"1E+63", true, 1e63},
      {"1E-63", true, 1e-63}, {"1E063", true, 1e63},
      {"2.5e-0", true, 2.5},  {"1E64", false, 0},
      {"1E-64", false, 0},    {"1E999999999999", false, 0},
      {"", false, 0},         {".", false, 0},
      {"-", false, 0},        {"+.", false, 0},
      {"E5", false, 0},       {"1E", false, 0},
      {"1E+", false, 0},      {"1.2.3", false, 0},
      {"1,5", false, 0},      {"0x10", false, 0},
      {"inf", false, 0},      {"nan", false, 0},
      {"1e5x", false, 0},     {" 1", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    double value = -99;
    EXPECT_EQ(ParseReal(c.text, value), c.ok);
    EXPECT_EQ(value, c.value);
  }
}

TEST(ParseRealTest, GivesTheNearestReal) {
  double value = 0;
  ASSERT_TRUE(ParseReal("0.1", value));
  EXPECT_EQ(value, 0.1);
  ASSERT_TRUE(ParseReal("3.3333333333E-01", value));
  EXPECT_EQ(value, 3.3333333333e-01);
  // The longest text a read takes: 64 digits.
  std::string digits(64, '9');
  ASSERT_TRUE(ParseReal(digits, value));
  EXPECT_EQ(value, 1e64);
}

// What the floating and fixed forms write reads back, to the same text and within the
// precision of the form.
TEST(NumberFormsTest, WrittenFormsReadBack) {
  std::mt19937_64 random(20261222);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> power(-38, 37);
  std::uniform_int_distribution<int> decimals(0, 11);
  for (int i = 0; i < 20000; ++i) {
    double value = mantissa(random) * std::pow(10.0, power(random));
    if (i % 2) value = -value;
    std::string floating = FormatFloating(value);
    SCOPED_TRACE(floating);
    ASSERT_EQ(floating.size(), 17u);
    double back = 0;
    ASSERT_TRUE(ParseReal(floating.substr(floating[0] == ' ' ? 1 : 0), back));
    // Half a unit of the 11th digit, and a little more: the 12-digit step may round up first.
    EXPECT_NEAR(back, value, std::fabs(value) * 5.5001e-11);
    EXPECT_EQ(FormatFloating(back), floating);

    double small = value * 1e-30;
    if (std::fabs(small) < 1e9) {
      int d = decimals(random);
      std::string fixed = FormatFixed(small, 0, d);
      ASSERT_TRUE(ParseReal(fixed, back)) << fixed;
      // A negative value below the last decimal keeps its sign ("-0.000"); it reads back as 0.
      if (back != 0) {
        EXPECT_EQ(FormatFixed(back, 0, d), fixed);
      }
    }
  }
}

// Exact decimal half-up rounding of the 12-digit form, done in whole numbers: the 12 digits
// as an integer M with value M * 10^(e-11), rounded at the power max(-d, e-10).
std::string ReferenceFixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.11e", std::fabs(value));
  std::int64_t m = 0;
  for (const char* p = text; *p != 'e'; ++p)
    if (*p != '.') m = m * 10 + (*p - '0');
  int e = std::atoi(std::strchr(text, 'e') + 1);
  if (m == 0) e = 0;
  int lowest = std::max(-decimals, e - 10);  // lowest kept power
  int shift = lowest - (e - 11);             // digits dropped, at least 1
  std::int64_t kept = 0;
  if (shift <= 12) {
    std::int64_t scale = 1;
    for (int i = 0; i < shift; ++i) scale *= 10;
    kept = m / scale;
    if (m % scale * 2 >= scale) ++kept;
  }  // more than 12 dropped: the first dropped digit is a leading 0
  // kept * 10^lowest, written with `decimals` decimals.
  std::string digits = std::to_string(kept);
  if (kept != 0) digits.append(lowest + decimals, '0');
  if (static_cast<int>(digits.size()) <= decimals)
    digits.insert(0, decimals + 1 - digits.size(), '0');
  std::string result = value < 0 ? "-" : "";
  result += digits.substr(0, digits.size() - decimals);
  if (decimals > 0) {
    result += '.';
    result.append(digits, digits.size() - decimals);
  }
  return result;
}

// The texts of recent values are kept: values met again, with other widths and decimals
// between them and slots shared, still give their own texts.
TEST(FormatFixedTest, ValuesMetAgainGiveTheirOwnTexts) {
  struct Use {
    double value;
    int width, decimals;
  };
  std::vector<Use> uses;
  for (int k = -3; k <= 60; ++k) {
    for (int width : {0, 7, 8, 30})
      for (int decimals : {0, 2, 3, 11}) uses.push_back({k / 7.0 * 100, width, decimals});
  }
  uses.push_back({0.0, 8, 3});
  uses.push_back({-0.0, 8, 3});
  std::mt19937 random(3);
  for (int round = 0; round < 3; ++round) {
    std::shuffle(uses.begin(), uses.end(), random);
    for (const Use& u : uses) {
      std::string want = ReferenceFixed(u.value, u.decimals);
      if (static_cast<int>(want.size()) < u.width) want.insert(0, u.width - want.size(), ' ');
      ASSERT_EQ(FormatFixed(u.value, u.width, u.decimals), want)
          << std::hexfloat << u.value << " " << u.width << " " << u.decimals;
    }
  }
}

TEST(FormatFixedTest, AgreesWithExactHalfUpRounding) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> power(-13, 9);
  std::uniform_int_distribution<int> decimals(0, 11);
  std::uniform_int_distribution<int> count(1, 10000);
  for (int i = 0; i < 100000; ++i) {
    double value;
    switch (i % 4) {
      case 0:  // anything
        value = mantissa(random) * std::pow(10.0, power(random));
        break;
      case 1:  // percentages of weight sums
        value = count(random) / 7.0 / count(random) * 100;
        break;
      case 2:  // exact halves at some decimal place
        value = (count(random) + 0.5) / std::pow(10.0, decimals(random));
        break;
      default:  // a few decimals, written the way sums come out
        value = count(random) * 0.05 / 24 * 100;
        break;
    }
    if (i % 5 == 0) value = -value;
    int d = decimals(random);
    SCOPED_TRACE(testing::Message() << std::hexfloat << value << " d" << d);
    ASSERT_EQ(FormatFixed(value, 0, d), ReferenceFixed(value, d));
  }
}

}  // namespace
}  // namespace kesp

namespace kesp {
namespace {

// The reads give strtod's nearest double for every text of the grammar: the 17-character
// floating form, long digit runs, a bare point, signs and exponents at their bounds.
TEST(ParseRealTest, AgreesWithStrtodOverManyTexts) {
  std::mt19937_64 random(99);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> length(0, 30);
  std::uniform_int_distribution<int> exponent(-63, 63);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> power(-60, 60);
  auto digits = [&](int n) {
    std::string text;
    for (int k = 0; k < n; ++k) text += static_cast<char>('0' + digit(random));
    return text;
  };
  std::uniform_int_distribution<int> formPower(-14, 34);
  for (int i = 0; i < 300000; ++i) {
    std::string text;
    switch (i % 4) {
      case 3: {  // any eleven digits in the floating form, exponents around the exact range
        const int e = formPower(random);
        text = (i % 8 == 3 ? "-" : i % 16 == 7 ? "+" : "") + digits(1) + "." + digits(10);
        text += e < 0 ? "E-" : "E+";
        text += static_cast<char>('0' + std::abs(e) / 10);
        text += static_cast<char>('0' + std::abs(e) % 10);
        break;
      }
      case 0: {  // the floating form, as the store holds it
        text = FormatFloating(mantissa(random) * std::pow(10.0, power(random)));
        text.erase(0, text.find_first_not_of(' '));
        break;
      }
      case 1: {  // digits, a point, digits, maybe an exponent
        const char* signs[] = {"", "+", "-"};
        text = signs[i % 9 / 3];
        text += digits(length(random));
        if (i % 2) text += '.' + digits(length(random));
        if (text.find_first_of("0123456789") == std::string::npos) text += '7';
        if (i % 5 != 0) {
          text += i % 7 ? 'E' : 'e';
          text += signs[i % 11 % 3];
          text += std::to_string(std::abs(exponent(random)));
        }
        break;
      }
      default:  // up to 64 characters of digits around a point
        text = digits(length(random) * 2 + 1) + "." + digits(length(random));
        text.resize(std::min<std::size_t>(text.size(), 64));
        break;
    }
    SCOPED_TRACE(text);
    double value = 0;
    ASSERT_TRUE(ParseReal(text, value));
    EXPECT_EQ(std::memcmp(&value, &(const double&)std::strtod(text.c_str(), nullptr), 8), 0);
  }
}

// The floating form equals its definition through printf over the whole range of reals.
TEST(FormatFloatingTest, AgreesWithPrintfDigits) {
  std::mt19937_64 random(5);
  std::uniform_int_distribution<std::uint64_t> bits;
  for (int i = 0; i < 200000; ++i) {
    std::uint64_t b = bits(random);
    double value;
    std::memcpy(&value, &b, sizeof value);
    if (!std::isfinite(value) || value == 0.0) continue;
    if (i % 2) value = 1.0 / (1 + static_cast<int>(b % 100000));  // the weights of the store
    char text[40];
    std::snprintf(text, sizeof text, "%.11e", std::fabs(value));
    // Round the 12 digits half-up to 11, carrying into the exponent.
    std::string d = std::string(1, text[0]) + std::string(text + 2, 11);
    int e = std::atoi(text + 14);
    bool up = d[11] >= '5';
    d.resize(11);
    for (int k = 10; up && k >= 0; --k) {
      if (d[k] == '9') {
        d[k] = '0';
      } else {
        ++d[k];
        up = false;
      }
    }
    if (up) {
      d.insert(d.begin(), '1');
      d.resize(11);
      ++e;
    }
    char want[40];
    std::snprintf(want, sizeof want, "%c%c.%sE%c%02d", value < 0 ? '-' : ' ', d[0], d.c_str() + 1,
                  e < 0 ? '-' : '+', std::abs(e));
    SCOPED_TRACE(text);
    ASSERT_EQ(FormatFloating(value), want);
  }
}

}  // namespace
}  // namespace kesp
