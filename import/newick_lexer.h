// The words of Newick as both of kesp-import's readers of it take them: the reader of the trees
// to convert (newick_reader.h) and the reader of the best tree (best_tree.h).
//
// Between the items of a tree stand blanks (space, tab, CR, LF) and comments in brackets, which
// nest: "[a [b] c]" is one comment. A name or label is a quoted word, 'Homo sapiens' with a
// doubled quote inside for one, or an unquoted word, which a blank or any of ( ) , : ; [ '
// ends and in which '_' is read as a blank. A ':' is followed by a branch length, and a comment
// that is a number and stands last before a tree's ';' gives the tree's weight.
//
// "(Homo_sapiens:0.1,'O''Brien')[0.5];" is, item by item: '(', the word Homo_sapiens (read
// "Homo sapiens"), ':', the word 0.1, ',', the quoted word 'O''Brien' (read "O'Brien"), ')',
// the comment "0.5" (a weight) and ';'. The readers take the characters ( ) , : ; themselves;
// the lexer passes over the blanks and comments between the items and reads the words.
//
// The two readers differ in one rule, the lexer's parameter: the reader of the trees takes a
// NUL for the end of the text (it ends a word, and the reading stops there as at the end: its
// scans rely on the NUL behind the text's last character and need no bound), while the reader
// of the best tree takes a NUL inside the text for a character of a word like any other.
#ifndef KESP_IMPORT_NEWICK_LEXER_H_
#define KESP_IMPORT_NEWICK_LEXER_H_

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kesp_import {

// What a NUL is to a reader of Newick.
enum class NewickNul {
  Ends,    // the end of the text: it ends a word, and the reading stops at it
  InWord,  // a character of a word like any other; only the text's end ends the text
};

// The faults of the words, in the words of both readers.
inline constexpr char kOpenCommentFault[] = "a comment without its ']'";
inline constexpr char kOpenQuoteFault[] = "a quoted name without its closing quote";

// The classes of the characters, looked up rather than compared one by one: the reader of the
// trees visits every character of a file of millions.
struct NewickCharClasses {
  static constexpr unsigned char kBlank = 1;     // passed over between items
  static constexpr unsigned char kEndsWord = 2;  // ends an unquoted word
  unsigned char of[256] = {};
  constexpr explicit NewickCharClasses(NewickNul nul) {
    for (unsigned char c : {' ', '\t', '\r', '\n'}) of[c] = kBlank | kEndsWord;
    for (unsigned char c : {'(', ')', ',', ':', ';', '[', '\''}) of[c] = kEndsWord;
    if (nul == NewickNul::Ends) of[0] = kEndsWord;
  }
};

// The reading of the words of one text from a place on. The text must outlive the lexer.
template <NewickNul kNul>
class NewickLexer {
 public:
  explicit NewickLexer(const std::string& text, std::size_t at = 0)
      : pos(at), text_(text), data_(text.c_str()) {}

  // The place: where the next item starts. The readers move it over the characters they take
  // themselves ('(', ',', a tree read elsewhere ...).
  std::size_t pos;

  static bool IsBlank(char c) {
    return kClasses.of[static_cast<unsigned char>(c)] & kClasses.kBlank;
  }
  static bool EndsWord(char c) {
    return kClasses.of[static_cast<unsigned char>(c)] & kClasses.kEndsWord;
  }
  // A character of an unquoted word as read.
  static char AsRead(char c) { return c == '_' ? ' ' : c; }

  // The text's characters, a NUL behind the last.
  const char* data() const { return data_; }
  // The character at the place; the NUL behind the text at its end.
  char Peek() const { return data_[pos]; }
  bool AtEnd() const { return pos >= text_.size(); }

  // Behind the ']' that closes the comment whose '[' stands at `open` (comments nest); npos
  // when the text ends first. The one place that finds a comment's end, for the reading and
  // for the trees described ahead.
  std::size_t PastComment(std::size_t open) const;

  // Where the blanks and comments from `at` on end (the text's end for a comment that does not
  // close), as SkipFiller passes over them; the place stays.
  std::size_t PastFiller(std::size_t at) const {
    while (at < text_.size()) {
      if (IsBlank(data_[at])) {
        ++at;
      } else if (data_[at] == '[') {
        at = PastComment(at);
        if (at == std::string::npos) return text_.size();
      } else {
        break;
      }
    }
    return at;
  }

  // Passes over blanks and comments; false, the place at the text's end, when a comment does
  // not close (kOpenCommentFault). LastComment then holds the last comment this call passed.
  bool SkipFiller() {
    commentStart_ = commentEnd_ = 0;
    while (pos < text_.size()) {
      char c = data_[pos];
      if (IsBlank(c)) {
        ++pos;
      } else if (c == '[') {
        const std::size_t behind = PastComment(pos);
        if (behind == std::string::npos) {
          pos = text_.size();
          return false;
        }
        commentStart_ = pos + 1;
        commentEnd_ = behind - 1;
        pos = behind;
      } else {
        break;
      }
    }
    return true;
  }

  // The text of the last comment the latest SkipFiller passed, without its brackets; empty
  // when it passed none.
  std::string_view LastComment() const {
    return std::string_view(data_ + commentStart_, commentEnd_ - commentStart_);
  }

  // Where the unquoted word that starts at `at` ends (at itself when a word cannot start
  // there).
  std::size_t WordEnd(std::size_t at) const {
    if constexpr (kNul == NewickNul::Ends) {
      while (!EndsWord(data_[at])) ++at;
    } else {
      while (at < text_.size() && !EndsWord(data_[at])) ++at;
    }
    return at;
  }

  // The quoted or unquoted word at the place into *read as read, the place moved behind it
  // (an empty unquoted word where none starts). False, the place at the text's end, for a
  // quote without its end (kOpenQuoteFault).
  bool Word(std::string* read);

 private:
  static constexpr NewickCharClasses kClasses{kNul};

  const std::string& text_;
  const char* data_;
  std::size_t commentStart_ = 0, commentEnd_ = 0;  // of LastComment
};

// The weight a comment gives (the whole comment a number, as strtod reads it), or false.
bool NumberOfComment(std::string_view comment, double* value);

// A branch length as the reader of the trees takes it: the usual decimal forms at once,
// anything else as strtod takes it whole (hexadecimal included), but no "nan" or "inf", and
// nothing that begins with a character strtod would pass over (a vertical tab or form feed,
// which are no blanks of Newick's: "\v2.5" is no number, as the NEXUS library has it too).
inline bool IsLength(const char* start, std::size_t size) {
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t k = 0, digits = 0;
  if (k < size && (start[k] == '+' || start[k] == '-')) ++k;
  while (k < size && isDigit(start[k])) ++k, ++digits;
  if (k < size && start[k] == '.') {
    ++k;
    while (k < size && isDigit(start[k])) ++k, ++digits;
  }
  if (digits > 0 && k < size && (start[k] == 'e' || start[k] == 'E')) {
    std::size_t mark = k++;
    if (k < size && (start[k] == '+' || start[k] == '-')) ++k;
    std::size_t exponent = 0;
    while (k < size && isDigit(start[k])) ++k, ++exponent;
    if (exponent == 0) k = mark + size + 1;  // "1e": refused below unless strtod takes it
  }
  if (digits > 0 && k == size) return true;
  if (size > 0 && std::isspace(static_cast<unsigned char>(start[0]))) return false;
  std::string word(start, size);
  char* end = nullptr;
  double value = std::strtod(word.c_str(), &end);
  return size > 0 && end == word.c_str() + size && std::isfinite(value);
}

extern template class NewickLexer<NewickNul::Ends>;
extern template class NewickLexer<NewickNul::InWord>;

}  // namespace kesp_import

#endif  // KESP_IMPORT_NEWICK_LEXER_H_
