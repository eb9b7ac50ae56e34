/*
 * Lexes Newick text by position: Word consumes a name at pos and leaves pos just behind it, while
 * PastComment only reports where a comment ends.
 */
#include "import/newick_lexer.h"

namespace kesp_import {

// Nested brackets count, so "[a[b]c]" opened at 0 gives 7; an unclosed comment gives npos.
template <NewickNul kNul>
std::size_t NewickLexer<kNul>::PastComment(std::size_t open) const {
  int depth = 1;
  std::size_t at = open + 1;
  for (; at < text_.size() && depth > 0; ++at) {
    if (data_[at] == '[') ++depth;
    if (data_[at] == ']') --depth;
  }
  return depth > 0 ? std::string::npos : at;
}

// Fails only when a quote is never closed; AsRead is applied to unquoted words alone.
template <NewickNul kNul>
bool NewickLexer<kNul>::Word(std::string* read) {
  read->clear();
  if (Peek() == '\'') {
    for (++pos;; ++pos) {
      if (pos >= text_.size()) return false;
      char c = data_[pos];
      if (c == '\'') {
        if (pos + 1 < text_.size() && data_[pos + 1] == '\'') {
          read->push_back('\'');
          ++pos;
          continue;
        }
        ++pos;
        return true;
      }
      read->push_back(c);
    }
  }
  std::size_t start = pos;
  pos = WordEnd(pos);
  read->assign(data_ + start, pos - start);
  for (char& c : *read) c = AsRead(c);
  return true;
}

// The whole text must be a number: "95x" is refused and value left alone.
bool NumberOfComment(std::string_view comment, double* value) {
  if (comment.empty()) return false;
  std::string text(comment);
  char* end = nullptr;
  double number = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return false;
  *value = number;
  return true;
}

template class NewickLexer<NewickNul::Ends>;
template class NewickLexer<NewickNul::InWord>;

}  // namespace kesp_import
