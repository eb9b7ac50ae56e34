// A plain model of the text layer's reads over a string: the line ends (CR LF, lone CR, lone
// LF), the character 26 that ends the data, the pending status, and the syntax of number text.
// The fuzz targets compare the real reads, and the units built on them, with it.
#ifndef KESP_TESTS_FUZZ_TEXT_MODEL_H_
#define KESP_TESTS_FUZZ_TEXT_MODEL_H_

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/io_status.h"
#include "text/number_format.h"
#include "text/text_file.h"

namespace kesp::fuzz {

// The line structure and number syntax over a plain string: what every read must give.
class TextModel {
 public:
  // The model keeps a view, not a copy, so the caller's text must outlive it.
  explicit TextModel(std::string_view text) : text_(text) {}

  void Rewind() { position_ = 0; }  // OpenRead: the pending code stays
  int Status() const { return status_; }
  // Reads blocked by a failed number work again after this call, from the position behind the
  // refused item.
  int Take() {
    int code = status_;
    status_ = 0;
    return code;
  }
  // Stops in front of a line end without consuming it, so further calls give "" until SkipLine or
  // ReadChar moves on.
  std::string ReadString(int n) {
    std::string out;
    if (status_ != 0) return out;
    while (static_cast<int>(out.size()) < n && !AtEnd() && !LineEndAt(position_)) {
      out += text_[position_++];
    }
    return out;
  }
  // Line ends come back as ordinary characters, CR LF as two reads. At the end of the data the
  // position stays put.
  char ReadChar() {
    if (status_ != 0 || AtEnd()) return EndOfData;
    return text_[position_++];
  }
  void SkipLine() {
    if (status_ != 0) return;
    while (!AtEnd()) {
      char c = text_[position_++];
      if (c == '\n') return;
      if (c == '\r') {
        // CR LF counts as one line end; without this step the LF would pass for an extra empty
        // line.
        if (!AtEnd() && text_[position_] == '\n') ++position_;
        return;
      }
    }
  }
  // AtEnd must be tested first, because LineEndAt indexes the text without a bounds check.
  bool AtEoln() const { return status_ != 0 || AtEnd() || LineEndAt(position_); }
  bool AtEof() const { return status_ != 0 || AtEnd(); }

  std::int32_t ReadInteger() {
    if (status_ != 0) return 0;
    std::string number = NumberText(MaxIntegerText);
    // Nothing but blanks before the end of the data reads as 0 and is no error.
    if (number.empty()) return 0;
    std::int64_t value = 0;
    if (!IntegerValue(number, value)) {
      status_ = IoInvalidNumber;
      return 0;
    }
    return static_cast<std::int32_t>(value);
  }
  double ReadReal() {
    if (status_ != 0) return 0.0;
    std::string number = NumberText(MaxRealText);
    if (number.empty()) return 0.0;
    // The syntax test comes before strtod, which would also accept "inf", "nan" or "0x10" and
    // ignore trailing characters.
    if (!RealSyntax(number)) {
      status_ = IoInvalidNumber;
      return 0.0;
    }
    double value = std::strtod(number.c_str(), nullptr);
    if (!std::isfinite(value)) {
      status_ = IoInvalidNumber;
      return 0.0;
    }
    return value;
  }

 private:
  bool AtEnd() const { return position_ >= text_.size() || text_[position_] == EndOfData; }
  bool LineEndAt(std::size_t i) const { return text_[i] == '\r' || text_[i] == '\n'; }
  static unsigned Code(char c) { return static_cast<unsigned char>(c); }

  // Skips blanks, line ends included, so a number may be found on a later line. Codes are compared
  // unsigned, or bytes from 128 up could count as blanks. Characters beyond the limit stay for the
  // next read.
  std::string NumberText(int limit) {
    while (!AtEnd() && Code(text_[position_]) <= 32) ++position_;
    std::string out;
    while (static_cast<int>(out.size()) < limit && !AtEnd() && Code(text_[position_]) > 32) {
      out += text_[position_++];
    }
    return out;
  }
  // Takes a sign, then "$" for hexadecimal: "-$10" gives -16. A stray character refuses the whole
  // item, as in "12x".
  static bool IntegerValue(const std::string& s, std::int64_t& value) {
    std::size_t i = 0;
    bool negative = false;
    if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
    bool hex = i < s.size() && s[i] == '$';
    if (hex) ++i;
    if (i == s.size()) return false;
    value = 0;
    for (; i < s.size(); ++i) {
      int digit = -1;
      char c = s[i];
      if (c >= '0' && c <= '9') digit = c - '0';
      if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) return false;
      value = value * (hex ? 16 : 10) + digit;
      // Stopping here keeps the 64-bit value from overflowing. 2147483648 itself must pass, since
      // its negative is valid; the final range test refuses it without a minus.
      if (value > 2147483648LL) return false;
    }
    if (negative) value = -value;
    return value >= -2147483648LL && value <= 2147483647LL;
  }
  static bool RealSyntax(const std::string& s) {
    std::size_t i = 0;
    auto digits = [&]() {
      std::size_t from = i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
      return i - from;
    };
    if (s[i] == '+' || s[i] == '-') ++i;
    std::size_t whole = digits();
    std::size_t fraction = 0;
    if (i < s.size() && s[i] == '.') {
      ++i;
      fraction = digits();
    }
    // One side of the point is enough: "5." and ".5" pass, "." does not.
    if (whole == 0 && fraction == 0) return false;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
      ++i;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
      std::size_t from = i;
      if (digits() == 0) return false;
      long exponent = 0;
      for (std::size_t k = from; k < i; ++k) {
        exponent = exponent * 10 + (s[k] - '0');
        // Refuses "1E64" and "1E-64" alike, and leaves the loop before a long exponent can
        // overflow.
        if (exponent > 63) return false;
      }
    }
    return i == s.size();
  }

  std::string_view text_;
  std::size_t position_ = 0;
  // While this is nonzero, reads give empty results and leave the position alone.
  int status_ = 0;
};

}  // namespace kesp::fuzz

#endif  // KESP_TESTS_FUZZ_TEXT_MODEL_H_
