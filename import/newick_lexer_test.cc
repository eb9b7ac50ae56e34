// The words of Newick as both readers take them: blanks and comments passed over, quoted and
// unquoted words, where a word ends, the faults of a comment or a quote that does not close,
// and the one rule in which the readers differ (a NUL).
#include "import/newick_lexer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace kesp_import {
namespace {

using namespace std::string_literals;

// Which of the two lexers a row holds for.
enum class Readers { Both, Trees, BestTree };

// The items of a text as the readers step through them: filler passed over before each, the
// characters ( ) , : ; taken one at a time, anything else read as a word. "w:NAME" is a word
// as read, "c:TEXT" the last comment before an item, "fault:..." where the reading stopped.
template <NewickNul kNul>
std::vector<std::string> Items(const std::string& text) {
  NewickLexer<kNul> lex(text);
  std::vector<std::string> items;
  while (true) {
    if (!lex.SkipFiller()) {
      items.push_back("fault:"s + kOpenCommentFault + " at " + std::to_string(lex.pos));
      return items;
    }
    if (!lex.LastComment().empty()) items.push_back("c:" + std::string(lex.LastComment()));
    if (lex.AtEnd()) return items;
    char c = lex.Peek();
    if (kNul == NewickNul::Ends && c == '\0') {
      items.push_back("end at " + std::to_string(lex.pos));
      return items;
    }
    if (c == '(' || c == ')' || c == ',' || c == ':' || c == ';') {
      items.push_back(std::string(1, c));
      ++lex.pos;
      continue;
    }
    std::string word;
    if (!lex.Word(&word)) {
      items.push_back("fault:"s + kOpenQuoteFault + " at " + std::to_string(lex.pos));
      return items;
    }
    items.push_back("w:" + word);
  }
}

struct ItemsCase {
  Readers readers;
  std::string text;
  std::vector<std::string> items;
};

const std::vector<ItemsCase>& ItemsCases() {
  static const std::vector<ItemsCase> cases = {
      {Readers::Both,
       "(Homo_sapiens:0.1,'O''Brien')[0.5];",
       {"(", "w:Homo sapiens", ":", "w:0.1", ",", "w:O'Brien", ")", "c:0.5", ";"}},
      // Blanks of every kind between items; none inside an unquoted word.
      {Readers::Both, " (\ta ,\r\nb\n) ;", {"(", "w:a", ",", "w:b", ")", ";"}},
      {Readers::Both, "(x y)", {"(", "w:x", "w:y", ")"}},
      // Comments nest; the last of a run of filler is the one kept; brackets in quotes are text.
      {Readers::Both,
       "[&R] (a[x [y] z],b)[1][0.25];",
       {"c:&R", "(", "w:a", "c:x [y] z", ",", "w:b", ")", "c:0.25", ";"}},
      {Readers::Both, "('a [b] c',d);", {"(", "w:a [b] c", ",", "w:d", ")", ";"}},
      {Readers::Both, "(a[],b);", {"(", "w:a", ",", "w:b", ")", ";"}},
      // An unquoted '_' is a blank, a quoted one stays; a doubled quote is one quote.
      {Readers::Both,
       "(Pan_t,'Pan_t','it''s','');",
       {"(", "w:Pan t", ",", "w:Pan_t", ",", "w:it's", ",", "w:", ")", ";"}},
      // What ends an unquoted word: the punctuation, a bracket, a quote; ']' does not.
      {Readers::Both, "a[c]b'q'c]d;", {"w:a", "c:c", "w:b", "w:q", "w:c]d", ";"}},
      {Readers::Both,
       ":1e-3,0x1p-3)95/88:-.5;",
       {":", "w:1e-3", ",", "w:0x1p-3", ")", "w:95/88", ":", "w:-.5", ";"}},
      // The faults, the place at the text's end.
      {Readers::Both,
       "(a,b)[0.5",
       {"(", "w:a", ",", "w:b", ")", "fault:"s + kOpenCommentFault + " at 9"}},
      {Readers::Both, "(a,[x [y]", {"(", "w:a", ",", "fault:"s + kOpenCommentFault + " at 9"}},
      {Readers::Both, "(a,'b c);", {"(", "w:a", ",", "fault:"s + kOpenQuoteFault + " at 9"}},
      {Readers::Both, "('it''", {"(", "fault:"s + kOpenQuoteFault + " at 6"}},
      // A NUL: the end of the text to the reader of the trees, a character of a word to the
      // reader of the best tree; inside quotes and comments a character to both.
      {Readers::Trees, "(a\0b,c);"s, {"(", "w:a", "end at 2"}},
      {Readers::BestTree, "(a\0b,c);"s, {"(", "w:a\0b"s, ",", "w:c", ")", ";"}},
      {Readers::Trees, "(a,b);\0(c,d);"s, {"(", "w:a", ",", "w:b", ")", ";", "end at 6"}},
      {Readers::BestTree, "(a,b);\0"s, {"(", "w:a", ",", "w:b", ")", ";", "w:\0"s}},
      {Readers::Both, "('a\0b',c[\0]);"s, {"(", "w:a\0b"s, ",", "w:c", "c:\0"s, ")", ";"}},
  };
  return cases;
}

TEST(NewickLexerTest, StepsThroughTheItemsOfATextAsBothReadersDo) {
  for (const ItemsCase& c : ItemsCases()) {
    SCOPED_TRACE(c.text);
    if (c.readers != Readers::BestTree) {
      EXPECT_EQ(Items<NewickNul::Ends>(c.text), c.items);
    }
    if (c.readers != Readers::Trees) {
      EXPECT_EQ(Items<NewickNul::InWord>(c.text), c.items);
    }
  }
}

// One call at a place: what it returns, where the place or the answer stands after it, and
// the word or comment it gives.
enum class Call { SkipFiller, Word, WordEnd, PastFiller };

struct CallCase {
  Readers readers;
  Call call;
  std::string text;
  std::size_t at;
  bool ok;
  std::size_t pos;   // the place after the call; for WordEnd and PastFiller, their answer
  std::string read;  // the word read, or the last comment passed
};

template <NewickNul kNul>
void ExpectCall(const CallCase& c) {
  NewickLexer<kNul> lex(c.text, c.at);
  bool ok = true;
  std::size_t pos = 0;
  std::string read;
  switch (c.call) {
    case Call::SkipFiller:
      ok = lex.SkipFiller();
      pos = lex.pos;
      read = lex.LastComment();
      break;
    case Call::Word:
      ok = lex.Word(&read);
      pos = lex.pos;
      break;
    case Call::WordEnd:
      pos = lex.WordEnd(c.at);
      EXPECT_EQ(lex.pos, c.at);
      break;
    case Call::PastFiller:
      pos = lex.PastFiller(c.at);
      EXPECT_EQ(lex.pos, c.at);
      break;
  }
  EXPECT_EQ(ok, c.ok);
  EXPECT_EQ(pos, c.pos);
  EXPECT_EQ(read, c.read);
}

TEST(NewickLexerTest, EachCallLeavesThePlaceWhereTheReadersExpectIt) {
  const CallCase cases[] = {
      {Readers::Both, Call::SkipFiller, " \t\r\n(a", 0, true, 4, ""},
      {Readers::Both, Call::SkipFiller, "[0.5] ;", 0, true, 6, "0.5"},
      {Readers::Both, Call::SkipFiller, "[a][b]x", 0, true, 6, "b"},
      {Readers::Both, Call::SkipFiller, "x[a]", 0, true, 0, ""},
      {Readers::Both, Call::SkipFiller, "x [a] ", 1, true, 6, "a"},
      {Readers::Both, Call::SkipFiller, "[a]]", 0, true, 3, "a"},
      {Readers::Both, Call::SkipFiller, "[a [b]", 0, false, 6, ""},
      {Readers::Both, Call::SkipFiller, "[a] [b", 0, false, 6, "a"},
      {Readers::Both, Call::SkipFiller, "", 0, true, 0, ""},
      {Readers::Both, Call::Word, "Homo_sapiens:0.1", 0, true, 12, "Homo sapiens"},
      {Readers::Both, Call::Word, "'O''Brien'),", 0, true, 10, "O'Brien"},
      {Readers::Both, Call::Word, "'''a'''b", 0, true, 7, "'a'"},
      {Readers::Both, Call::Word, ",a", 0, true, 0, ""},
      {Readers::Both, Call::Word, "", 0, true, 0, ""},
      {Readers::Both, Call::Word, "'open", 0, false, 5, "open"},
      {Readers::Both, Call::Word, "(a,b", 1, true, 2, "a"},
      {Readers::Trees, Call::Word, "ab\0c"s, 0, true, 2, "ab"},
      {Readers::BestTree, Call::Word, "ab\0c"s, 0, true, 4, "ab\0c"s},
      {Readers::Both, Call::WordEnd, "0.5e-3)", 0, true, 6, ""},
      {Readers::Both, Call::WordEnd, "abc", 0, true, 3, ""},
      {Readers::Both, Call::WordEnd, "a b", 0, true, 1, ""},
      {Readers::Both, Call::WordEnd, "'a'", 0, true, 0, ""},
      {Readers::Both, Call::WordEnd, "a", 1, true, 1, ""},
      {Readers::Trees, Call::WordEnd, "ab\0c"s, 0, true, 2, ""},
      {Readers::BestTree, Call::WordEnd, "ab\0c"s, 0, true, 4, ""},
      {Readers::Both, Call::PastFiller, " [x [y]]\n(a", 0, true, 9, ""},
      {Readers::Both, Call::PastFiller, "(a", 0, true, 0, ""},
      {Readers::Both, Call::PastFiller, " [x] [y", 0, true, 7, ""},
  };
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.text + " from " + std::to_string(c.at));
    if (c.readers != Readers::BestTree) ExpectCall<NewickNul::Ends>(c);
    if (c.readers != Readers::Trees) ExpectCall<NewickNul::InWord>(c);
  }
}

TEST(NewickLexerTest, FindsTheEndOfANestedCommentInOnePlace) {
  const std::string text = "[a [b] c] [d";
  NewickLexer<NewickNul::Ends> lex(text);
  EXPECT_EQ(lex.PastComment(0), 9u);
  EXPECT_EQ(lex.PastComment(3), 6u);
  EXPECT_EQ(lex.PastComment(10), std::string::npos);
}

TEST(NewickLexerTest, AWeightIsACommentThatIsANumberWhole) {
  struct Case {
    std::string comment;
    bool weight;
    double value;
  };
  const Case cases[] = {
      {"0.2500", true, 0.25}, {"1", true, 1},       {" 0.5", true, 0.5}, {"1e-3", true, 0.001},
      {"0x10", true, 16},     {"", false, 0},       {"0.5 ", false, 0},  {"&R", false, 0},
      {"&U", false, 0},       {"0.5\0"s, false, 0}, {"1/3", false, 0},   {"-0.5", true, -0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    double value = -7;
    EXPECT_EQ(NumberOfComment(c.comment, &value), c.weight);
    EXPECT_EQ(value, c.weight ? c.value : -7);
  }
  double value = 0;
  EXPECT_TRUE(NumberOfComment("nan", &value));
  EXPECT_TRUE(std::isnan(value));
}

TEST(NewickLexerTest, ALengthOfTheTreesIsAFiniteNumber) {
  for (const char* length : {"0.1", "1e-3", "2.5E+02", ".5", "7", "-0.0", "+3", "0x1p-3", "1e5"}) {
    EXPECT_TRUE(IsLength(length, std::strlen(length))) << length;
  }
  for (const char* length : {"", "1e", "nan", "inf", "-inf", "abc", "1.5x", ".", "1e+"}) {
    EXPECT_FALSE(IsLength(length, std::strlen(length))) << length;
  }
}

TEST(NewickLexerTest, TheFaultsOfTheWordsReadAsBothReadersWriteThem) {
  EXPECT_STREQ(kOpenCommentFault, "a comment without its ']'");
  EXPECT_STREQ(kOpenQuoteFault, "a quoted name without its closing quote");
}

}  // namespace
}  // namespace kesp_import
