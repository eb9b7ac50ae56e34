// Our Newick reader held to the library that reads NEXUS: the same trees (shape and names),
// the same weights, and the same faults on the files of real programs, on generated files and
// on a table of broken ones.
#include "import/newick_reader.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "import/import_test_util.h"
#include "import/tree_reader.h"

namespace kesp_import {
namespace {

struct Reading {
  bool done = false;
  std::string error;
  std::vector<SourceTree> trees;
};

Reading Ours(const std::string& text) {
  Reading reading;
  reading.done = ReadNewickTrees(
      text,
      [&](const SourceTree& tree, std::size_t, std::string*) {
        reading.trees.push_back(tree);
        return true;
      },
      &reading.error);
  return reading;
}

Reading Library(const std::string& text) {
  Reading reading;
  SourceFile file;
  reading.done = ReadTreeTextWithLibrary(text, &file, &reading.error);
  reading.trees = file.trees;
  return reading;
}

void ExpectSameReading(const std::string& text) {
  Reading ours = Ours(text), library = Library(text);
  ASSERT_EQ(ours.done, library.done) << "ours: " << ours.error << "\nlibrary: " << library.error;
  EXPECT_EQ(ours.error, library.error);
  if (!ours.done) return;
  ASSERT_EQ(ours.trees.size(), library.trees.size());
  for (std::size_t t = 0; t < ours.trees.size(); ++t) {
    SCOPED_TRACE("tree " + std::to_string(t + 1));
    EXPECT_EQ(ours.trees[t].shape, library.trees[t].shape);
    EXPECT_EQ(ours.trees[t].leafNames, library.trees[t].leafNames);
    EXPECT_EQ(ours.trees[t].weight, library.trees[t].weight);
  }
}

TEST(NewickReaderTest, ReadsTheFixturesOfRealProgramsAsTheLibraryDoes) {
  for (const char* fixture : {"iqtree_primates8.boottrees", "raxml_primates8.bootstrap",
                              "phylip_primates8_boot.outtree", "phylip_primates8_best.outtree"}) {
    SCOPED_TRACE(fixture);
    ExpectSameReading(test::Fixture(fixture));
  }
}

// Random trees with the forms other programs write: lengths in every number form, support
// labels, comments, weights, quoted names with blanks and quotes, underscores, names met again
// in another case, nodes of one child and many.
std::string GeneratedTrees(std::uint64_t start, int trees, int taxa) {
  std::uint64_t state = start;
  auto next = [&](std::uint64_t bound) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int>((state >> 33) % bound);
  };
  const char* lengths[] = {":0.1", ":1e-3", ":2.5E+02", ":.5", ":7", ":-0.0", "", ":0x1p-3"};
  const char* labels[] = {"", "95", "0.87", "'a label'", "95/88", "[&prob=0.5]"};
  std::string text;
  for (int t = 0; t < trees; ++t) {
    // Subtrees joined at random until one is left; every taxon named in its own way.
    std::vector<std::string> parts;
    for (int k = 0; k < taxa; ++k) {
      const char* heads[] = {"t", "'Homo sapiens ", "Pan_", "'O''Brien", t % 2 ? "CASE" : "case"};
      std::string name = heads[k % 5];
      name += std::to_string(k);
      if (name[0] == '\'') name += '\'';
      name += lengths[next(8)];
      parts.push_back(name);
    }
    while (parts.size() > 1) {
      int join = 2 + (next(4) == 0 ? next(3) : 0);
      std::string group = "(";
      for (int k = 0; k < join && !parts.empty(); ++k) {
        std::size_t pick = static_cast<std::size_t>(next(parts.size()));
        if (k > 0) group += next(3) == 0 ? " ,\n " : ",";
        group += parts[pick];
        parts.erase(parts.begin() + static_cast<long>(pick));
      }
      group += ")";
      if (next(10) == 0) {  // a node of one child
        group.insert(0, 1, '(');
        group += ')';
      }
      group += labels[next(6)];
      group += lengths[next(8)];
      parts.push_back(group);
    }
    if (next(4) == 0) text += "[&U] ";
    text += parts[0];
    text += next(3) == 0 ? "[0.5000];\n" : ";\n";
  }
  return text;
}

TEST(NewickReaderTest, ReadsGeneratedFilesAsTheLibraryDoes) {
  for (std::uint64_t start : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(start);
    ExpectSameReading(GeneratedTrees(start, 40, 5 + static_cast<int>(start) * 7));
  }
}

TEST(NewickReaderTest, RefusesBrokenTreesAsTheLibraryDoes) {
  const char* cases[] = {
      "((a,b),a);\n",
      "((a,b),c);\n((a,b),A);\n",
      "(Homo sapiens,b,c);\n",
      "((a,b)x y,c);\n",
      "((a:1:2,b),c);\n",
      "((a:1e,b),c);\n",
      "((a:nan,b),c);\n",
      "((a,b,),c);\n",
      "(,a,b);\n",
      "a;\n",
      "((a,b),c);\n((a,b),c\n",
      "((a,b),c);\n((a,b),c;\n",
      "((a,b),c));\n",
      "((a,'b),c);\n",
      "((a,b),c)[;\n",
      "((a,b),c); junk\n",
      "((a,b),c):;\n",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    ExpectSameReading(text);
  }
}

// Where the library lets a fault pass, ours refuses it: a missing comma between two groups.
TEST(NewickReaderTest, RefusesWhatTheLibraryLetsPass) {
  for (const char* text : {"((a,b)(c,d));\n", "((a,b)c(d,e));\n"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(Library(text).done);
    Reading ours = Ours(text);
    EXPECT_FALSE(ours.done);
    EXPECT_EQ(ours.error, "tree 1: '(' where ',' or ')' belongs");
  }
}

}  // namespace
}  // namespace kesp_import
