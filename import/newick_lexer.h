// The words of Newick as kesp-import's readers of it take them.
#ifndef KESP_IMPORT_NEWICK_LEXER_H_
#define KESP_IMPORT_NEWICK_LEXER_H_

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>

namespace kesp_import {

// The classes of the characters, looked up rather than compared one by one: the reader
// visits every character of a file of millions.
constexpr unsigned char kBlank = 1;     // passed over between items
constexpr unsigned char kEndsWord = 2;  // ends an unquoted word

struct CharClasses {
  unsigned char of[256] = {};
  constexpr CharClasses() {
    for (unsigned char c : {' ', '\t', '\r', '\n'}) of[c] = kBlank | kEndsWord;
    // The NUL behind the text's last character ends a word too, so scans need no bound.
    for (unsigned char c : {'(', ')', ',', ':', ';', '[', '\'', '\0'}) of[c] = kEndsWord;
  }
};
constexpr CharClasses kClasses;

inline bool IsBlank(char c) {
  return kClasses.of[static_cast<unsigned char>(c)] & kBlank;
}
inline bool EndsWord(char c) {
  return kClasses.of[static_cast<unsigned char>(c)] & kEndsWord;
}

inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A branch length: the usual decimal forms at once, anything else as strtod takes it whole
// (hexadecimal included), but no "nan" or "inf".
inline bool IsLength(const char* start, std::size_t size) {
  std::size_t k = 0, digits = 0;
  if (k < size && (start[k] == '+' || start[k] == '-')) ++k;
  while (k < size && IsDigit(start[k])) ++k, ++digits;
  if (k < size && start[k] == '.') {
    ++k;
    while (k < size && IsDigit(start[k])) ++k, ++digits;
  }
  if (digits > 0 && k < size && (start[k] == 'e' || start[k] == 'E')) {
    std::size_t mark = k++;
    if (k < size && (start[k] == '+' || start[k] == '-')) ++k;
    std::size_t exponent = 0;
    while (k < size && IsDigit(start[k])) ++k, ++exponent;
    if (exponent == 0) k = mark + size + 1;  // "1e": refused below unless strtod takes it
  }
  if (digits > 0 && k == size) return true;
  std::string word(start, size);
  char* end = nullptr;
  double value = std::strtod(word.c_str(), &end);
  return size > 0 && end == word.c_str() + size && std::isfinite(value);
}

}  // namespace kesp_import

#endif  // KESP_IMPORT_NEWICK_LEXER_H_
