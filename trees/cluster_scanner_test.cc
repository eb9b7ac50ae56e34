#include "trees/cluster_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "text/io_status.h"
#include "trees/cluster_extraction.h"

namespace kesp {
namespace {

// Random tree descriptions of every kind a tree file may hold: numbers in and out of range,
// names, branch lengths, comments, signs, '$' hexadecimal, runs of 32 and more characters,
// blanks, line ends and control characters, empty pairs, deep and wide trees, and stray
// parentheses.
class DescriptionMaker {
 public:
  explicit DescriptionMaker(unsigned startValue) : random_(startValue) {}

  // `size` limits how many subtrees may branch, not the length of the text. Scramble sees only the
  // body, so the outer '(' and the closing ");" always survive.
  std::string Next(int size) {
    std::string body;
    int budget = size;
    Children(body, 0, budget);
    Scramble(body);
    return "(" + body + ");";
  }

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

 private:
  std::string Token() {
    static const char* const odd[] = {
        "0",        "-3",          "+7",         "$1F",        "$a",
        "$",        "-",           "+",          "x",          "a1",
        "3:0.5",    ":0.1",        "[c]",        "'q'",        "1e3",
        "2.5",      "99999999999", "2147483647", "2147483648", "-2147483648",
        "\xC3\xA9", "\x7f",        "",           "007",        "$0000000000000000000000000000005",
    };
    switch (Pick(12)) {
      case 0:
        return odd[Pick(sizeof odd / sizeof odd[0])];
      case 1:  // a run of 31 to 34 characters: pieces of 32 as the number reads take them
        return std::string(31 + Pick(4), '0') + std::to_string(1 + Pick(9));
      case 2:
        return std::string(30 + Pick(12), "ab1"[Pick(3)]);
      case 3:
        return std::to_string(Pick(120)) + (Pick(2) ? ":0." + std::to_string(Pick(100)) : "");
      default:
        return std::to_string(1 + Pick(110));
    }
  }

  // The plain comma is listed four times in sixteen to keep it the commonest. The empty separator
  // fuses its neighbours: "1" and "2" become the token "12".
  std::string Separator() {
    static const char* const kinds[] = {",",   ",",   ",", ",", ", ", " ,", ",,",   "\r\n,",
                                        ",\n", "\t,", " ", "",  "\r", "\n", "\x01", ",\r\n"};
    return kinds[Pick(sizeof kinds / sizeof kinds[0])];
  }

  // `budget` is one counter shared by reference through the whole recursion, so a large early
  // subtree leaves less for its later siblings.
  void Children(std::string& out, int depth, int& budget) {
    int count = 1 + Pick(depth > 40 ? 2 : 5);
    if (Pick(20) == 0) count = 0;  // an empty pair
    for (int i = 0; i < count; ++i) {
      if (i > 0) out += Separator();
      Subtree(out, depth + 1, budget);
    }
  }

  void Subtree(std::string& out, int depth, int& budget) {
    --budget;
    // Once the budget is spent, each subtree still due becomes a token, so open pairs are still
    // closed. Below depth 3 a pair comes up one time in three, with 2.85 children on average, so
    // about 0.95 new pairs per pair: branches tend to die out.
    if (budget <= 0 || Pick(depth > 3 ? 3 : 5) < 2 || depth > 160) {
      out += Token();
      return;
    }
    out += '(';
    Children(out, depth, budget);
    out += ')';
    if (Pick(6) == 0) out += Token();  // a branch length or label behind the pair
  }

  // Stray parentheses and lost characters; never a ';' inside the description.
  void Scramble(std::string& body) {
    int changes = Pick(4) == 0 ? 1 + Pick(4) : 0;
    // An empty pair or earlier erasures can leave nothing, and Pick(0) would have no valid range.
    for (int i = 0; i < changes && !body.empty(); ++i) {
      std::size_t at = static_cast<std::size_t>(Pick(static_cast<int>(body.size())));
      switch (Pick(3)) {
        case 0:
          body.insert(at, 1, '(');
          break;
        case 1:
          body.insert(at, 1, ')');
          break;
        default:
          body.erase(at, 1);
      }
    }
  }

  std::mt19937 random_;
};

// Both ways of finding the clusters on two contexts that start alike.
class BothPaths : public ::testing::Test {
 protected:
  BothPaths() : peeled_(std::make_unique<RunContext>()), scanned_(std::make_unique<RunContext>()) {}

  // Runs both over `description`; false (with the failure reported) when they differ.
  bool Agree(const std::string& description, std::uint32_t taxa) {
    // The same junk goes into both contexts, so a cell that only one routine writes shows up as a
    // difference. Set words after the first are not preset: they carry over from the previous
    // description, equal on both sides as long as that one agreed.
    for (RunContext* ctx : {peeled_.get(), scanned_.get()}) {
      ctx->treeText = description;
      ctx->taxonCount = taxa;
      ctx->clusterCount = -1;
      std::memset(ctx->clusterMatrix.column, 'x', sizeof ctx->clusterMatrix.column);
      for (TaxonSet& set : ctx->clusterSets) set.word[0] = 0x5a5a;
    }
    ExtractClustersByPeeling(*peeled_);
    ExtractClustersByScanning(*scanned_);
    EXPECT_EQ(IoStatus(), 0);
    const RunContext& a = *peeled_;
    const RunContext& b = *scanned_;
    EXPECT_EQ(a.clusterCount, b.clusterCount);
    EXPECT_EQ(a.treeText, b.treeText);
    // Columns and sets beyond clusterCount are compared too, as are rows above taxonCount, to
    // catch stray writes there. The + 1 skips index 0, since rows count from 1.
    for (int c = 1; c <= MaxClusters; ++c) {
      EXPECT_EQ(std::string_view(a.clusterMatrix.column[c] + 1, MaxTaxa),
                std::string_view(b.clusterMatrix.column[c] + 1, MaxTaxa))
          << "column " << c;
      EXPECT_TRUE(a.clusterSets[c] == b.clusterSets[c]) << "set " << c;
    }
    // HasFailure covers the whole test so far, so after one failure every later call returns false
    // as well.
    if (!::testing::Test::HasFailure()) return true;
    ADD_FAILURE() << "description: " << ::testing::PrintToString(description);
    return false;
  }

  std::unique_ptr<RunContext> peeled_;
  std::unique_ptr<RunContext> scanned_;
};

TEST_F(BothPaths, AgreeOnRandomDescriptions) {
  DescriptionMaker maker(20261222);
  int withClusters = 0, overMatrix = 0;
  for (int i = 0; i < 6000; ++i) {
    // Every fiftieth description is large, 120 of the 6000; the others have a budget of 1 to 60.
    int size = i % 50 == 0 ? 400 : 1 + maker.Pick(60);
    std::string description = maker.Next(size);
    std::uint32_t taxa = static_cast<std::uint32_t>(1 + maker.Pick(MaxTaxa));
    ASSERT_TRUE(Agree(description, taxa)) << "case " << i;
    if (peeled_->clusterCount > 0) ++withClusters;
    if (peeled_->clusterCount == MaxClusters) ++overMatrix;
  }
  // The corpus reaches the cases that matter.
  EXPECT_GT(withClusters, 3000);
  EXPECT_GT(overMatrix, 20);
}

TEST_F(BothPaths, AgreeOnAdversarialDescriptions) {
  // The literals with control characters are split because a hexadecimal escape takes every hex
  // digit after it: "\x01" directly followed by 2 would read as one escape.
  std::vector<std::string> cases = {
      "((1,2),(3,4),5);",
      "(((1,2),3),4);",
      "(1,2,3,4);",
      "();",
      "(());",
      "((()));",
      "((),(),());",
      "((1,x\r\n2),(3,4),5);",
      "((1,x\n2 3),(3 4\r5),5);",
      "(((1,2:0.1),3),4);",
      "((1,2)3,4);",
      "((1,2)x,4);",
      "((1,2)),3),4);",
      "(1,2))((3,4),5);",
      ")((1,2),3);",
      "(((((1,2);",
      "((1,2)(3,4));",
      "((1" + std::string(33, '0') + "2,3),4);",
      "((" + std::string(32, '0') + "7,3),4);",
      "((" + std::string(64, '9') + ",3),4);",
      "((1,99999999999,2),3);",
      "(($1F,$1f,-0,+5,$),6);",
      "((\xC3\xA9,1),2);",
      "((1,\x01"
      "2\x1f"
      "3),4);",
  };
  // Deep, wide and long ones.
  std::string chain = std::string(150, '(') + "1,2)";
  // The first ')' is already in place, so these 149 rounds close the remaining pairs of the 150,
  // each cluster adding one member to the one inside it.
  for (int t = 3; t <= 151; ++t) {
    chain += ',';
    chain += std::to_string(t);
    chain += ')';
  }
  cases.push_back(chain + ";");
  std::string open = std::string(100000, '(') + "1" + std::string(100000, ')') + ";";
  cases.push_back(open);
  // Only three of the 5000 pairs close; 4997 are still open at the ';'.
  std::string unclosed = std::string(5000, '(') + "1,2),3),x),4" + ";";
  cases.push_back(unclosed);
  std::string cherries = "(";
  for (int i = 0; i < 150; ++i) {
    cherries += '(';
    cherries += std::to_string(i % 100 + 1);
    cherries += ",x),";
  }
  cases.push_back(cherries + "1);");
  cases.push_back("((1" + std::string(70000, ',') + "2),3);");
  std::string many = "((";
  // One cluster of 30001 tokens, with members 0 to 129 repeated many times over.
  for (int i = 0; i < 30000; ++i) many += std::to_string(i % 130) + ",";
  cases.push_back(many + "1),2);");
  for (const std::string& description : cases) {
    for (std::uint32_t taxa : {3u, 100u}) {
      SCOPED_TRACE(description.substr(0, 60));
      ASSERT_TRUE(Agree(description, taxa));
    }
  }
}

// Plain descriptions as tree files hold them (numbers, pairs and commas only), of every shape
// and size up to past MaxClusters pairs, and the same with one thing out of the common form
// put in somewhere: a blank, a line end, a control code, a label, a branch length, an empty
// pair, a stray parenthesis, an early ';', a number of ten digits. (No 26: the reading of a
// description ends in front of one.)
class PlainTreeMaker {
 public:
  explicit PlainTreeMaker(unsigned startValue) : random_(startValue) {}

  std::string Next() {
    std::string text = "(";
    int leaves = 2 + Pick(Pick(4) == 0 ? 160 : 40);
    Children(text, leaves, 0);
    text += ");";
    if (Pick(3) == 0) {
      static const char* const misses[] = {" ",  "\r\n", "\t", "x",    "()",         ")", "(",
                                           ":1", "'a'",  ";",  "\x01", "0123456789", "1("};
      const std::size_t at = static_cast<std::size_t>(Pick(static_cast<int>(text.size())));
      text.insert(at, misses[Pick(sizeof misses / sizeof misses[0])]);
    }
    return text;
  }

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

 private:
  std::string Leaf() {
    switch (Pick(40)) {
      case 0:
        return "0";
      case 1:
        return std::to_string(101 + Pick(30));  // beyond the taxa
      case 2:
        return std::string(2, '0') += std::to_string(1 + Pick(9));
      case 3:
        return "123456789";  // nine digits: still a whole number
      default:
        return std::to_string(1 + Pick(100));
    }
  }

  // `leaves` leaves (at least 1) as the members of the pair whose '(' is already written.
  void Children(std::string& out, int leaves, int depth) {
    if (leaves == 1 || depth > 120) {
      out += Leaf();
      for (int l = 1; l < leaves; ++l) {
        out += ',';
        out += Leaf();
      }
      return;
    }
    int parts = 2 + (Pick(4) == 0 ? Pick(3) : 0);
    if (parts > leaves) parts = leaves;
    int left = leaves;
    for (int part = 0; part < parts; ++part) {
      const int size = part + 1 == parts ? left : 1 + Pick(left - (parts - part - 1));
      left -= size;
      if (part > 0) out += ',';
      if (size == 1 && Pick(3) != 0) {
        out += Leaf();
      } else {
        out += '(';
        Children(out, size, depth + 1);
        out += ')';
      }
    }
  }

  std::mt19937 random_;
};

// The scan of plain descriptions leaf by leaf gives what the peeling gives, with and without the
// places of the pairs asked for; a description just out of the common form gives it too.
TEST_F(BothPaths, AgreeOnPlainTreesAndTheirNearMisses) {
  PlainTreeMaker maker(20270102);
  int plain = 0, large = 0, tooManyPairs = 0;
  for (int i = 0; i < 4000; ++i) {
    const std::string description = maker.Next();
    const std::uint32_t taxa = static_cast<std::uint32_t>(1 + maker.Pick(MaxTaxa));
    ASSERT_TRUE(Agree(description, taxa)) << "case " << i;
    // The scan the batches of a pass make: no places asked for.
    TaxonSet withPlaces[PlainScanRoom], withoutPlaces[PlainScanRoom];
    std::size_t where[PlainScanRoom][2];
    std::int32_t countWith = -1, countWithout = -1;
    const bool placed = ScanPlainClusters(description, withPlaces, where, countWith);
    ASSERT_EQ(ScanPlainClusters(description, withoutPlaces, nullptr, countWithout), placed)
        << ::testing::PrintToString(description);
    if (!placed) {
      if (std::count(description.begin(), description.end(), '(') > MaxClusters) ++tooManyPairs;
      continue;
    }
    ++plain;
    ASSERT_EQ(countWithout, countWith);
    ASSERT_EQ(countWith, peeled_->clusterCount);
    for (int c = 1; c <= countWith; ++c) {
      ASSERT_TRUE(withoutPlaces[c] == withPlaces[c]) << "set " << c;
      ASSERT_TRUE(withPlaces[c] == peeled_->clusterSets[c]) << "set " << c;
    }
    if (countWith >= 80) ++large;
  }
  // The corpus reaches the cases that matter: plain trees, nearly as many pairs as are kept,
  // and more (which the general reading takes).
  EXPECT_GT(plain, 2500);
  EXPECT_GT(large, 40);
  EXPECT_GT(tooManyPairs, 200);
}

TEST(ClusterScanner, KeepsTheFirstClustersOfAVeryDeepTree) {
  auto ctx = std::make_unique<RunContext>();
  ctx->taxonCount = 4;
  ctx->treeText = std::string(200000, '(') + "1,2)";
  // Closes the other 199999 pairs. Taxon 3 joins at the second cluster and 4 at the third; later
  // ones repeat 4, so from the third on every column reads "1111".
  for (int i = 0; i < 199999; ++i) ctx->treeText += i == 0 ? ",3)" : ",4)";
  ctx->treeText += ";";
  ExtractClustersByScanning(*ctx);
  ASSERT_EQ(ctx->clusterCount, MaxClusters);
  EXPECT_EQ(ctx->clusterMatrix.Column(1, 4), "1100");
  EXPECT_EQ(ctx->clusterMatrix.Column(2, 4), "1110");
  EXPECT_EQ(ctx->clusterMatrix.Column(MaxClusters, 4), "1111");
}

}  // namespace
}  // namespace kesp
