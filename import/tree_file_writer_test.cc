#include "import/tree_file_writer.h"

#include <gtest/gtest.h>

namespace kesp_import {
namespace {

TaxonNumbering Numbered(std::vector<std::string> names) {
  TaxonNumbering numbering;
  for (std::size_t k = 0; k < names.size(); ++k) {
    numbering.numberOf.emplace(NameKey(names[k]), static_cast<int>(k + 1));
  }
  numbering.names = std::move(names);
  return numbering;
}

// What KESP's survey of a tree file finds, counted here the way it reads: lines end at a CR
// (a LF behind it belongs to it), the data end at a character 26; the first line that begins
// "[Trees" opens the first replicate; a replicate comment runs to a '#', its body to the next
// lowercase 'f' or the end; every ';' in a body is a tree, the last one being the closing
// semicolon. The taxa are the commas of the first line beginning "tree" or "utre", plus one.
struct Survey {
  int taxonCount = 1;
  int replicateCount = 0;
  std::vector<int> groupSizes;      // per tree
  std::vector<std::string> bodies;  // the tree descriptions of the lines beginning "tree"
  bool jackknife = false;
};

Survey SurveyAsKespDoes(const std::string& file) {
  std::string data = file.substr(0, file.find('\x1a'));
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t k = 0; k < data.size(); ++k) {
    if (data[k] == '\r') {
      lines.push_back(line);
      line.clear();
      if (k + 1 < data.size() && data[k + 1] == '\n') ++k;
    } else {
      line.push_back(data[k]);
    }
  }
  if (!line.empty()) lines.push_back(line);
  Survey survey;
  std::string stream;  // the characters from the first "[Trees" on, line ends passed over
  bool started = false;
  bool counted = false;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string& text =
        k == 0 ? lines[k].substr(std::min<std::size_t>(5, lines[k].size())) : lines[k];
    bool treeLine = text.rfind("tree", 0) == 0 || text.rfind("utre", 0) == 0;
    if (treeLine && !counted) {
      counted = true;
      for (char c : text.substr(4, text.find(';') - 4)) survey.taxonCount += c == ',';
    }
    if (treeLine) {
      std::size_t open = text.find('(');
      survey.bodies.push_back(text.substr(open, text.find(';') - open));
    }
    if (!started && text.rfind("[Trees", 0) == 0) {
      started = true;
      stream = text.substr(6);
    } else if (started) {
      stream += text;
    }
  }
  std::size_t at = 0;
  int trees = 0;
  while (started && at <= stream.size()) {
    ++survey.replicateCount;
    std::size_t hash = stream.find('#', at);
    for (std::size_t k = at; k < std::min(hash, stream.size()); ++k) {
      if (stream[k] == 'j') survey.jackknife = true;
    }
    if (hash == std::string::npos) break;
    std::size_t end = stream.find('f', hash + 1);
    int count = 0;
    for (std::size_t k = hash + 1; k < std::min(end, stream.size()); ++k) count += stream[k] == ';';
    if (end == std::string::npos) --count;  // the closing semicolon
    for (int t = 0; t < count; ++t) survey.groupSizes.push_back(count);
    trees += count;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return survey;
}

TEST(TreeFileWriterTest, DescribesTreesInTaxonNumbers) {
  TaxonNumbering numbering = Numbered({"a", "b", "c", "d"});
  struct Case {
    SourceTree tree;
    const char* description;
  };
  const Case cases[] = {
      {{{ShapeOpen, ShapeOpen, 0, 1, ShapeClose, 2, 3, ShapeClose}, {"b", "a", "d", "c"}},
       "((2,1),4,3)"},
      {{{ShapeOpen, 0, ShapeOpen, 1, ShapeOpen, 2, 3, ShapeClose, ShapeClose, ShapeClose},
        {"a", "b", "c", "d"}},
       "(1,(2,(3,4)))"},
      {{{ShapeOpen, ShapeOpen, 0, 1, ShapeClose, ShapeOpen, 2, 3, ShapeClose, ShapeClose},
        {"a", "b", "c", "d"}},
       "((1,2),(3,4))"},
      {{{0}, {"c"}}, "(3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(DescribeTree(numbering, c.tree), c.description);
  }
}

TEST(TreeFileWriterTest, WritesTheWholeFileWithCrLf) {
  TaxonNumbering numbering = Numbered({"Homo sapiens", "Pan", "Gorilla"});
  EXPECT_EQ(FormatTreeFile(numbering, {{"((1,2),3)"}, {"(1,(2,3))", "((1,3),2)"}}, false),
            "#NEXUS\r\n"
            "begin trees;\r\n"
            "[Taxa by number:\r\n"
            "  1  Homo sapiens\r\n"
            "  2  Pan\r\n"
            "  3  Gorilla\r\n"
            "]\r\n"
            "[Trees from bootstrap replicate #1]\r\n"
            "tree T_1 = [&U] ((1,2),3);\r\n"
            "[Trees from bootstrap replicate #2]\r\n"
            "tree T_2 = [&U] (1,(2,3));\r\n"
            "tree T_3 = [&U] ((1,3),2);\r\n"
            "end;\r\n");
}

// Names that hold what KESP counts (f, #, ;, j), that begin like a tree line or a replicate,
// or that hold a CR or a character 26 must not change the counts.
TEST(TreeFileWriterTest, KespCountsWhatWasWrittenWhateverTheNames) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::vector<Replicate> replicates;
    bool jackknife;
    std::vector<int> groupSizes;
  };
  const std::vector<std::string> plain = {"a", "b", "c", "d"};
  const std::vector<std::string> hostile = {"f;#j", "tree frog", "[Trees x]", "utre\rcht\x1a"};
  const Case cases[] = {
      {"one tree per replicate",
       plain,
       {{"((1,2),3,4)"}, {"((1,3),2,4)"}, {"(1,2,(3,4))"}},
       false,
       {1, 1, 1}},
      {"equally good trees per replicate",
       plain,
       {{"((1,2),3,4)", "((1,3),2,4)"},
        {"(1,2,(3,4))"},
        {"(1,(2,3),4)", "(1,3,(2,4))", "(1,2,3,4)"}},
       false,
       {2, 2, 1, 3, 3, 3}},
      {"jackknife", plain, {{"((1,2),3,4)"}, {"((1,3),2,4)"}}, true, {1, 1}},
      {"names that KESP would count",
       hostile,
       {{"((1,2),3,4)"}, {"((1,3),2,4)", "(1,2,(3,4))"}},
       false,
       {1, 2, 2}},
      {"a single replicate", hostile, {{"((1,2),(3,4))"}}, true, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = FormatTreeFile(Numbered(c.names), c.replicates, c.jackknife);
    Survey survey = SurveyAsKespDoes(file);
    EXPECT_EQ(survey.taxonCount, 4);
    EXPECT_EQ(survey.replicateCount, static_cast<int>(c.replicates.size()));
    EXPECT_EQ(survey.groupSizes, c.groupSizes);
    EXPECT_EQ(survey.jackknife, c.jackknife);
    std::vector<std::string> written;
    for (const Replicate& replicate : c.replicates) {
      written.insert(written.end(), replicate.begin(), replicate.end());
    }
    EXPECT_EQ(survey.bodies, written);
  }
}

TEST(TreeFileWriterTest, TaxaTableHasOneTabSeparatedLinePerTaxon) {
  EXPECT_EQ(FormatTaxaTable(Numbered({"Homo sapiens", "Pan", "odd\tname\r\n"})),
            "1\tHomo sapiens\n2\tPan\n3\todd\\tname\\r\\n\n");
}

}  // namespace
}  // namespace kesp_import
