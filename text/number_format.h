// Number forms of the text layer: the decimal integer form, the fixed form with half-up
// rounding and the 17-character floating form, and the readers of number text.
//
// Rounding works on the value's first 12 significant digits (those of the value rounded to 12
// significant digits, as "%.11e" gives them) and goes up whenever the first dropped digit is 5
// or more: FormatFixed(0.125, 8, 2) is "    0.13", FormatFixed(58.124999999999996, 8, 2) is
// "   58.13". FormatFloating(0.5) is " 5.0000000000E-01".
#ifndef KESP_TEXT_NUMBER_FORMAT_H_
#define KESP_TEXT_NUMBER_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kesp {

// Longest number text a read takes: a longer run leaves its rest for the next read.
constexpr int MaxIntegerText = 32;
constexpr int MaxRealText = 64;

std::string FormatInteger(std::int64_t value);                   // "-12", "0", "137"
std::string FormatFixed(double value, int width, int decimals);  // decimals 0..11

// The texts of recent fixed forms, for a writer that forms the same few values again and
// again (the percentages of a report's conflict lines are multiples of 100 / replicateCount
// when every replicate holds one tree). Its owner keeps it; the second FormatFixed gives the
// same text as the first.
struct FixedFormMemo {
  static constexpr int Slots = 256;
  static constexpr std::size_t Room = 24;
  struct Slot {
    std::uint64_t bits = 0;
    int width = -1;  // -1: empty
    int decimals = 0;
    unsigned char length = 0;
    char text[Room];
  };
  Slot slots[Slots];
};
std::string FormatFixed(double value, int width, int decimals, FixedFormMemo& memo);
std::string FormatFloating(double value);  // always 17 characters

// Number texts as the reads take them. Each gives false for a text that is no number of its
// kind (the reader then sets code 106).
// Integer: optional sign, then decimal digits or '$' and hexadecimal digits, within 32 bits.
bool ParseInteger(std::string_view text, std::int32_t& value);
// Real: optional sign, digits with optional point and fraction (or point and fraction),
// optional exponent E/e with optional sign, the exponent within -63..63, the value finite.
bool ParseReal(std::string_view text, double& value);
// The floating form alone, less its leading blank ("5.0000000000E-01", a sign allowed in
// front) with an exponent from -12 to 32: what ParseReal gives, in one exact operation. False
// for any other text (ParseReal then reads it the general way).
bool ParseFloatingForm(std::string_view text, double& value);

}  // namespace kesp

#endif  // KESP_TEXT_NUMBER_FORMAT_H_
