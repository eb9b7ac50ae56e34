#include "support/svg_text.h"

#include <cmath>
#include <cstdio>

namespace kesp_support {
namespace {

// Advance widths of the printable ASCII characters, in thousandths of the font size, taken
// from the wider of the common sans-serif fonts.
// clang-format off
constexpr int AsciiWidths[95] = {
  // space ! " # $ % & ' ( ) * + , - . /
  318, 400, 460, 838, 636, 950, 780, 275, 390, 390, 500, 838, 318, 361, 318, 337,
  // 0-9 : ; < = > ?
  636, 636, 636, 636, 636, 636, 636, 636, 636, 636, 337, 337, 838, 838, 838, 531,
  // @ A-O
  1000, 684, 686, 698, 770, 632, 575, 775, 752, 295, 295, 656, 557, 863, 748, 787,
  // P-Z [ \ ] ^ _
  603, 787, 695, 635, 611, 732, 684, 989, 685, 611, 685, 390, 337, 390, 838, 500,
  // ` a-o
  500, 613, 635, 550, 635, 615, 352, 635, 634, 278, 278, 579, 278, 974, 634, 612,
  // p-z { | } ~
  635, 635, 411, 521, 392, 634, 592, 818, 592, 592, 525, 636, 337, 636, 838,
};
// clang-format on

// Every character outside ASCII counts as wide as the widest letter.
constexpr int WideWidth = 1000;

// Length of the well-formed UTF-8 sequence that starts at text[at], or 0 when the bytes there
// are not one (a stray continuation byte, an overlong form, a surrogate, a cut sequence).
std::size_t Utf8Length(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char first = byte(at);
  std::size_t length = 0;
  unsigned low = 0x80, high = 0xBF;  // bounds of the second byte
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(at + k) < 0x80 || byte(at + k) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string EscapeXml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c >= 0x80) {
      const std::size_t length = Utf8Length(text, at);
      if (length == 0) {
        out += '?';
        ++at;
      } else {
        out.append(text, at, length);
        at += length;
      }
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '\n':
        out += '\n';
        break;
      default:
        out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
        break;
    }
    ++at;
  }
  return out;
}

std::string FixedText(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text = buffer;
  if (text.size() > 1 && text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) {
    text.erase(0, 1);  // no "-0.00"
  }
  return text;
}

std::string CoordText(double value) {
  std::string text = FixedText(std::round(value * 1000) / 1000, 3);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  if (text == "-0") text = "0";
  return text;
}

double TextWidth(const std::string& text, double fontSize) {
  long thousandths = 0;
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c >= 0x20 && c < 0x7F) {
      thousandths += AsciiWidths[c - 0x20];
      ++at;
    } else if (c >= 0x80 && Utf8Length(text, at) > 0) {
      thousandths += WideWidth;
      at += Utf8Length(text, at);
    } else {
      thousandths += AsciiWidths['?' - 0x20];  // drawn as '?'
      ++at;
    }
  }
  // A twelfth more, for fonts wider than the table.
  return static_cast<double>(thousandths) / 1000.0 * fontSize * 13 / 12;
}

}  // namespace kesp_support
