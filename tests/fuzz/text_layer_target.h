// Fuzz target of the text layer's reads: a script of reads (strings, characters, line skips,
// end tests, integers, reals, status takes, reopens) runs over a fuzzed text held in memory and
// over the same text read through the file system in small pieces; both must give, read by
// read, what a plain model of the line structure and the number syntax gives. Every number read
// must also survive its written forms.
//
// The same script then runs as writes to a disk that may fill: the file must hold the text
// written, or the part of it that fitted and the status 101.
//
// Input: byte 0 the length n of the script (0-31), byte 1 the piece size of the file-system
// reads, then n script bytes (reads: operation = byte % 9, its parameter = byte / 9; writes:
// byte % 7 and byte / 7), then the text.
#ifndef KESP_TESTS_FUZZ_TEXT_LAYER_TARGET_H_
#define KESP_TESTS_FUZZ_TEXT_LAYER_TARGET_H_

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_harness.h"
#include "tests/fuzz/text_model.h"
#include "text/number_format.h"
#include "text/text_file.h"

namespace kesp::fuzz {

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
  const std::size_t steps = 2 * text.size() + 64;
  std::string got, want;  // the values of one read, compared as text
  for (std::size_t step = 0; step < steps && differences.size() < 4; ++step) {
    unsigned char op = static_cast<unsigned char>(script[step % script.size()]);
    int parameter = op / 9;
    const char* what = "";
    got.clear();
    want.clear();
    switch (op % 9) {
      case 0:
        what = "ReadString";
        got = ReadString(f, parameter);
        want = model.ReadString(parameter);
        break;
      case 1:
        what = "ReadChar";
        got = ReadChar(f);
        want = model.ReadChar();
        break;
      case 2:
        what = "SkipLine";
        SkipLine(f);
        model.SkipLine();
        break;
      case 3:
        what = "AtEoln";
        got = AtEoln(f) ? '1' : '0';
        want = model.AtEoln() ? '1' : '0';
        break;
      case 4:
        what = "AtEof";
        got = AtEof(f) ? '1' : '0';
        want = model.AtEof() ? '1' : '0';
        break;
      case 5: {
        what = "ReadInteger";
        std::int32_t v = ReadInteger(f);
        std::int32_t m = model.ReadInteger();
        if (v != m) {
          got = std::to_string(v);
          want = std::to_string(m);
        }
        std::int32_t back = 0;
        if (!ParseInteger(FormatInteger(v), back) || back != v) {
          differences.push_back("integer " + std::to_string(v) + " does not read back");
        }
        break;
      }
      case 6: {
        what = "ReadReal";
        double v = ReadReal(f);
        double m = model.ReadReal();
        if (v != m) {
          got = FormatFloating(v);
          want = FormatFloating(m);
        }
        // Within the range of reals (2.9E-39 to 1.7E38) every value has written forms that read
        // back; "5E-64" reads, but its floating form "5.0000000000E-64" is beyond the exponents.
        bool inRange = v == 0.0 || (std::fabs(v) >= 2.9e-39 && std::fabs(v) <= 1.7e38);
        if (checkForms && inRange && v != 0.0) CheckNumberForms(v);
        break;
      }
      case 7:
        what = "TakeIoStatus";
        got = std::to_string(TakeIoStatus());
        want = std::to_string(model.Take());
        break;
      default:
        what = "OpenRead";
        OpenRead(f);
        model.Rewind();
        break;
    }
    if (got != want || IoStatus() != model.Status()) {
      differences.push_back("step " + std::to_string(step) + ": " + Outcome(what, got, IoStatus()) +
                            " but the model " + Outcome(what, want, model.Status()));
    }
  }
  return differences;
}

// Runs the script as writes (strings, characters, integers, fixed and floating forms, line
// ends, flushes), repeated until some 80 kB (more than the 64 kB held back) are written, to a file
// on a file system with room for `room` bytes; the file must hold exactly the text written, or its
// first `room` bytes and the status 101 when the text does not fit.
inline void RunWriteScript(std::string_view text, std::string_view script, std::size_t room) {
  if (script.empty()) return;
  MemoryFiles files;
  files.system.capacity = room;
  TextFile f;
  Bind(f, "written.txt");
  TakeIoStatus();
  OpenWrite(f);
  const double values[] = {0.125, 1.0 / 3.0, -58.124999999999996, 1e10, 1e-5, 0.0, 2.0 / 3.0};
  std::string expected;
  for (std::size_t step = 0; expected.size() < 80000 && step < 40000; ++step) {
    unsigned char op = static_cast<unsigned char>(script[step % script.size()]);
    int parameter = op / 7;
    double value = values[parameter % 7] * (1 + parameter / 7);
    switch (op % 7) {
      case 0: {
        std::string_view piece = text.substr(0, std::min<std::size_t>(text.size(), parameter));
        WriteString(f, piece);
        expected += piece;
        break;
      }
      case 1:
        WriteChar(f, static_cast<char>(parameter));
        expected += static_cast<char>(parameter);
        break;
      case 2:
        WriteInteger(f, static_cast<std::int64_t>(parameter) * 987654321 - 12345678901LL);
        expected += FormatInteger(static_cast<std::int64_t>(parameter) * 987654321 - 12345678901LL);
        break;
      case 3:
        WriteFixed(f, value, parameter % 12, parameter % 12);
        expected += FormatFixed(value, parameter % 12, parameter % 12);
        break;
      case 4:
        WriteFloating(f, value);
        expected += FormatFloating(value);
        break;
      case 5:
        WriteLineEnd(f);
        expected += "\r\n";
        break;
      default:
        Flush(f);
        break;
    }
  }
  Close(f);
  const int status = TakeIoStatus();
  const std::string& written = files.system.files["written.txt"];
  const bool fits = expected.size() <= room;
  if (written != expected.substr(0, fits ? expected.size() : room) ||
      status != (fits ? 0 : IoDiskWrite)) {
    Finding("writes of " + std::to_string(expected.size()) + " bytes with room for " +
            std::to_string(room) + " left " + std::to_string(written.size()) +
            " bytes and status " + std::to_string(status));
  }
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
  // Writes, for every other input, to a disk with room for a few kilobytes or for all of them.
  if (piece % 4 == 1) RunWriteScript(text, script, piece * 2048);
  if (piece % 4 == 2) RunWriteScript(text, script, static_cast<std::size_t>(-1));
  return 0;
}

}  // namespace kesp::fuzz

#endif  // KESP_TESTS_FUZZ_TEXT_LAYER_TARGET_H_
