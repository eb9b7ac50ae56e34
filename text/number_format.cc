#include "text/number_format.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace kesp {
namespace {

// Significant digits a real is taken with, and the most of them that are ever written.
constexpr int TakenDigits = 12;
constexpr int KeptDigits = 11;

// The first 12 significant digits of |value| (those of the value rounded to 12 digits) and
// the decimal exponent of the first one: 0.125 gives "125000000000" and -1.
struct DecimalDigits {
  char digit[TakenDigits];  // '0'..'9'
  int exponent = 0;
};

DecimalDigits TakeDigits(double value) {
  DecimalDigits d;
  char text[32];
  // "d.ddddddddddde+XX": one digit, the point, 11 digits, then the exponent. to_chars writes
  // what "%.11e" writes, at a small part of printf's cost.
  char* end = std::to_chars(text, text + sizeof text, std::fabs(value),
                            std::chars_format::scientific, TakenDigits - 1)
                  .ptr;
  d.digit[0] = text[0];
  for (int i = 1; i < TakenDigits; ++i) d.digit[i] = text[i + 1];
  int exponent = 0;
  for (const char* p = text + TakenDigits + 3; p < end; ++p) exponent = exponent * 10 + (*p - '0');
  d.exponent = text[TakenDigits + 2] == '-' ? -exponent : exponent;
  if (value == 0.0) d.exponent = 0;
  return d;
}

// Keeps the first `count` digits (count <= 11) and rounds half-up on the digit after them.
// Gives the number of digits kept; a carry out of the first digit leaves the single digit
// "1" and raises the exponent. count <= 0 keeps nothing unless the carry makes the "1".
int RoundDigits(DecimalDigits& d, int count) {
  if (count < 0) return 0;
  if (d.digit[count] < '5') return count;
  int i = count - 1;
  while (i >= 0 && d.digit[i] == '9') d.digit[i--] = '0';
  if (i >= 0) {
    ++d.digit[i];
    return count;
  }
  d.digit[0] = '1';
  ++d.exponent;
  return 1;
}

std::string NonFinite(double value) {
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "+INF";
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The nearest double to a plain decimal number text.
double ParseRealByStrtod(std::string_view text) {
  char buffer[128];
  std::string owned;
  const char* start = buffer;
  if (text.size() < sizeof buffer) {
    text.copy(buffer, text.size());
    buffer[text.size()] = '\0';
  } else {
    owned.assign(text);
    start = owned.c_str();
  }
  return std::strtod(start, nullptr);
}

}  // namespace

// The floating form as the reads take it, without its leading blank ("5.0000000000E-01", a
// sign allowed in front): its eleven digits as a whole number M, exact in a double, times
// 10^(e-10). With |e-10| <= 22 the power of ten is exact as well, and the one multiplication
// or division rounds to the nearest double as strtod does. False for any other text.
bool ParseFloatingForm(std::string_view text, double& value) {
  static constexpr double Powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  bool negative = false;
  const char* p = text.data();
  if (text.size() == 17) {
    if (p[0] != '+' && p[0] != '-') return false;
    negative = p[0] == '-';
    ++p;
  } else if (text.size() != 16) {
    return false;
  }
  if (p[1] != '.' || p[12] != 'E' || (p[13] != '+' && p[13] != '-')) return false;
  std::uint64_t m = 0;
  for (int k = 0; k < 12; ++k) {
    if (k == 1) continue;
    if (!IsDigit(p[k])) return false;
    m = m * 10 + static_cast<std::uint64_t>(p[k] - '0');
  }
  if (!IsDigit(p[14]) || !IsDigit(p[15])) return false;
  int power = (p[14] - '0') * 10 + (p[15] - '0');
  power = (p[13] == '-' ? -power : power) - 10;
  if (power < -22 || power > 22) return false;
  double v = static_cast<double>(m);
  v = power >= 0 ? v * Powers[power] : v / Powers[-power];
  value = negative ? -v : v;
  return true;
}

std::string FormatInteger(std::int64_t value) {
  return std::to_string(value);
}

namespace {

std::string FormatFixedAnew(double value, int width, int decimals);

}  // namespace

std::string FormatFixed(double value, int width, int decimals) {
  return FormatFixedAnew(value, width, decimals);
}

std::string FormatFixed(double value, int width, int decimals, FixedFormMemo& memo) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  const std::uint64_t key = bits ^ (bits >> 29) ^ (static_cast<std::uint64_t>(width) << 8) ^
                            static_cast<std::uint64_t>(decimals);
  FixedFormMemo::Slot& slot = memo.slots[(key ^ (key >> 17)) % FixedFormMemo::Slots];
  if (slot.width == width && slot.decimals == decimals && slot.bits == bits)
    return std::string(slot.text, slot.length);
  std::string text = FormatFixedAnew(value, width, decimals);
  if (text.size() <= FixedFormMemo::Room) {
    slot.bits = bits;
    slot.width = width;
    slot.decimals = decimals;
    slot.length = static_cast<unsigned char>(text.size());
    text.copy(slot.text, text.size());
  }
  return text;
}

namespace {

std::string FormatFixedAnew(double value, int width, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > KeptDigits) decimals = KeptDigits;
  std::string text;
  if (!std::isfinite(value)) {
    text = NonFinite(value);
  } else {
    DecimalDigits d = TakeDigits(value);
    // Digit i stands at the power exponent - i; keep those down to the power -decimals.
    int wanted = d.exponent + decimals + 1;
    int kept = RoundDigits(d, wanted < KeptDigits ? wanted : KeptDigits);
    auto digitAt = [&](int power) {
      int i = d.exponent - power;
      return i >= 0 && i < kept ? d.digit[i] : '0';
    };
    if (value < 0) text += '-';
    if (d.exponent < 0) {
      text += '0';
    } else {
      for (int power = d.exponent; power >= 0; --power) text += digitAt(power);
    }
    if (decimals > 0) {
      text += '.';
      for (int power = -1; power >= -decimals; --power) text += digitAt(power);
    }
  }
  if (static_cast<int>(text.size()) < width)
    text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  return text;
}

}  // namespace

std::string FormatFloating(double value) {
  if (!std::isfinite(value)) {
    std::string text = NonFinite(value);
    text.insert(0, 17 - text.size(), ' ');
    return text;
  }
  if (value == 0.0) return " 0.0000000000E+00";
  DecimalDigits d = TakeDigits(value);
  int kept = RoundDigits(d, KeptDigits);
  std::string text;
  text += value < 0 ? '-' : ' ';
  text += d.digit[0];
  text += '.';
  for (int i = 1; i < KeptDigits; ++i) text += i < kept ? d.digit[i] : '0';
  text += 'E';
  text += d.exponent < 0 ? '-' : '+';
  int power = d.exponent < 0 ? -d.exponent : d.exponent;
  if (power < 10) text += '0';
  text += std::to_string(power);
  return text;
}

bool ParseInteger(std::string_view text, std::int32_t& value) {
  value = 0;
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return false;
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  std::int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    int digit = base == 16 ? HexValue(text[i]) : (IsDigit(text[i]) ? text[i] - '0' : -1);
    if (digit < 0) return false;
    magnitude = magnitude * base + digit;
    if (magnitude > limit) return false;
  }
  value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return true;
}

bool ParseReal(std::string_view text, double& value) {
  if (ParseFloatingForm(text, value)) return true;  // the store's weights
  value = 0.0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t intDigits = 0, fracDigits = 0;
  while (i < n && IsDigit(text[i])) ++i, ++intDigits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && IsDigit(text[i])) ++i, ++fracDigits;
  }
  if (intDigits == 0 && fracDigits == 0) return false;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;  // the bound is the same either way
    if (i == n) return false;
    int exponent = 0;
    for (; i < n; ++i) {
      if (!IsDigit(text[i])) return false;
      exponent = exponent * 10 + (text[i] - '0');
      if (exponent > 63) return false;
    }
  }
  if (i != n) return false;
  // The text is a plain decimal number now; from_chars gives the nearest double, as strtod
  // does, at a small part of its cost, but takes no '+'. Should it not take the whole text,
  // strtod decides.
  const char* start = text.data();
  if (text.front() == '+') ++start;
  double parsed = 0.0;
  std::from_chars_result got = std::from_chars(start, text.data() + n, parsed);
  if (got.ec != std::errc() || got.ptr != text.data() + n) parsed = ParseRealByStrtod(text);
  if (!std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

}  // namespace kesp
