// Fuzz target of the text layer's reads: a script of reads (strings, characters, line skips,
// end tests, integers, reals, status takes, reopens) runs over a fuzzed text held in memory and
// over the same text read through the file system in small pieces; both must give, read by
// read, what a plain model of the line structure and the number syntax gives. Every number read
// must also survive its written forms.
//
// Input: byte 0 the length n of the script (0-31), byte 1 the piece size of the file-system
// reads, then n script bytes (operation = byte % 9, its parameter = byte / 9), then the text.
#ifndef KESP_TESTS_FUZZ_TEXT_LAYER_TARGET_H_
#define KESP_TESTS_FUZZ_TEXT_LAYER_TARGET_H_

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "run/number_format.h"
#include "run/text_file.h"
#include "tests/fuzz/fuzz_harness.h"

namespace kesp::fuzz {

// The line structure and number syntax over a plain string: what every read must give.
class TextModel {
 public:
  explicit TextModel(std::string_view text) : text_(text) {}

  void Rewind() { position_ = 0; }  // OpenRead: the pending code stays
  int Status() const { return status_; }
  int Take() {
    int code = status_;
    status_ = 0;
    return code;
  }
  std::string ReadString(int n) {
    std::string out;
    if (status_ != 0) return out;
    while (static_cast<int>(out.size()) < n && !AtEnd() && !LineEndAt(position_)) {
      out += text_[position_++];
    }
    return out;
  }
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
        if (!AtEnd() && text_[position_] == '\n') ++position_;
        return;
      }
    }
  }
  bool AtEoln() const { return status_ != 0 || AtEnd() || LineEndAt(position_); }
  bool AtEof() const { return status_ != 0 || AtEnd(); }

  std::int32_t ReadInteger() {
    if (status_ != 0) return 0;
    std::string number = NumberText(MaxIntegerText);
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

  std::string NumberText(int limit) {
    while (!AtEnd() && Code(text_[position_]) <= 32) ++position_;
    std::string out;
    while (static_cast<int>(out.size()) < limit && !AtEnd() && Code(text_[position_]) > 32) {
      out += text_[position_++];
    }
    return out;
  }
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
    if (whole == 0 && fraction == 0) return false;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
      ++i;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
      std::size_t from = i;
      if (digits() == 0) return false;
      long exponent = 0;
      for (std::size_t k = from; k < i; ++k) {
        exponent = exponent * 10 + (s[k] - '0');
        if (exponent > 63) return false;
      }
    }
    return i == s.size();
  }

  std::string_view text_;
  std::size_t position_ = 0;
  int status_ = 0;
};

// One read's outcome, as text, so that a difference can be shown.
inline std::string Outcome(const char* what, std::string_view value, int status) {
  std::string out = what;
  out += '(';
  out += Shown(value, 40);
  out += ")=";
  out += std::to_string(status);
  return out;
}

// Checks that every written form of a number read reads back as the number.
inline void CheckNumberForms(double value) {
  std::string floating = FormatFloating(value);
  double back = 0.0;
  std::string_view trimmed(floating);
  while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
  if (floating.size() != 17 || !ParseReal(trimmed, back) ||
      std::fabs(back - value) > std::fabs(value) * 1e-10) {
    Finding("floating form of " + std::to_string(value) + " is \"" + floating + "\"");
  }
  for (int decimals : {0, 2, 3, 11}) {
    std::string fixed = FormatFixed(value, 8, decimals);
    std::string_view digits(fixed);
    while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
    double tolerance = 0.5 * std::pow(10.0, -decimals) * (1 + 1e-9) + std::fabs(value) * 1e-10;
    if (fixed.size() < 8 || !ParseReal(digits, back) || std::fabs(back - value) > tolerance) {
      Finding("fixed form (8, " + std::to_string(decimals) + ") of " + std::to_string(value) +
              " is \"" + fixed + "\"");
    }
  }
}

// Runs the script on one open TextFile and on the model; gives the outcomes in order.
inline std::vector<std::string> RunReadScript(TextFile& f, std::string_view text,
                                              std::string_view script, bool checkForms) {
  TextModel model(text);
  std::vector<std::string> differences;
  if (script.empty()) return differences;
  const std::size_t steps = 4 * text.size() + 64;
  for (std::size_t step = 0; step < steps && differences.size() < 4; ++step) {
    unsigned char op = static_cast<unsigned char>(script[step % script.size()]);
    int parameter = op / 9;
    std::string got, want;
    switch (op % 9) {
      case 0: {
        std::string s = ReadString(f, parameter);
        std::string m = model.ReadString(parameter);
        got = Outcome("ReadString", s, 0);
        want = Outcome("ReadString", m, 0);
        break;
      }
      case 1:
        got = Outcome("ReadChar", std::string(1, ReadChar(f)), 0);
        want = Outcome("ReadChar", std::string(1, model.ReadChar()), 0);
        break;
      case 2:
        SkipLine(f);
        model.SkipLine();
        break;
      case 3:
        got = Outcome("AtEoln", AtEoln(f) ? "1" : "0", 0);
        want = Outcome("AtEoln", model.AtEoln() ? "1" : "0", 0);
        break;
      case 4:
        got = Outcome("AtEof", AtEof(f) ? "1" : "0", 0);
        want = Outcome("AtEof", model.AtEof() ? "1" : "0", 0);
        break;
      case 5: {
        std::int32_t v = ReadInteger(f);
        got = Outcome("ReadInteger", std::to_string(v), 0);
        want = Outcome("ReadInteger", std::to_string(model.ReadInteger()), 0);
        std::int32_t back = 0;
        if (!ParseInteger(FormatInteger(v), back) || back != v) {
          differences.push_back("integer " + std::to_string(v) + " does not read back");
        }
        break;
      }
      case 6: {
        double v = ReadReal(f);
        double m = model.ReadReal();
        got = Outcome("ReadReal", FormatFloating(v), 0);
        want = Outcome("ReadReal", FormatFloating(m), 0);
        if (v != m) got += "!=" + std::to_string(v - m);
        // Within the range of reals (2.9E-39 to 1.7E38) every value has written forms that read
        // back; "5E-64" reads, but its floating form "5.0000000000E-64" is beyond the exponents.
        bool inRange = v == 0.0 || (std::fabs(v) >= 2.9e-39 && std::fabs(v) <= 1.7e38);
        if (checkForms && inRange) CheckNumberForms(v);
        break;
      }
      case 7:
        got = Outcome("TakeIoStatus", "", TakeIoStatus());
        want = Outcome("TakeIoStatus", "", model.Take());
        break;
      default:
        OpenRead(f);
        model.Rewind();
        break;
    }
    got += " status " + std::to_string(IoStatus());
    want += " status " + std::to_string(model.Status());
    if (got != want) {
      differences.push_back("step " + std::to_string(step) + ": " + got + " but the model " + want);
    }
  }
  return differences;
}

inline int TextLayerTarget(const std::uint8_t* data, std::size_t size) {
  InputBytes input(data, size);
  std::size_t scriptLength = input.Below(32);
  std::size_t piece = 1 + input.Below(64);
  std::string script(input.Take(scriptLength));
  std::string text(input.Rest());

  // The text in memory, as the cluster lines are read.
  {
    TextFile f;
    f.memory = text;
    BindMemory(f, "fuzz text");
    TakeIoStatus();
    OpenRead(f);
    for (const std::string& d : RunReadScript(f, text, script, true)) Finding("memory: " + d);
    TakeIoStatus();
  }
  // The same text through the file system, a few bytes per system read, so that every read
  // meets the end of the buffer somewhere.
  {
    MemoryFiles files;
    files.system.files["fuzz.txt"] = text;
    files.system.readChunk = piece;
    TextFile f;
    Bind(f, "fuzz.txt");
    TakeIoStatus();
    OpenRead(f);
    if (TakeIoStatus() != 0) Finding("OpenRead of a file in memory failed");
    for (const std::string& d : RunReadScript(f, text, script, false)) Finding("file: " + d);
    TakeIoStatus();
    Close(f);
    TakeIoStatus();
  }
  return 0;
}

}  // namespace kesp::fuzz

#endif  // KESP_TESTS_FUZZ_TEXT_LAYER_TARGET_H_
