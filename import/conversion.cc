#include "import/conversion.h"

#include <cmath>

#include "import/source_tree.h"
#include "import/tree_file_writer.h"
#include "import/tree_reader.h"
#include "text/limits.h"

namespace kesp_import {
namespace {

// The half of the last printed place of a weight comment such as [0.2500] or [0.3333].
constexpr double WeightRounding = 0.00005;

// Groups the trees of one file into replicates by their weight comments: a tree without one,
// or of weight 1, is a replicate of its own; consecutive trees whose weights add up to 1 within
// the printed rounding, each 1 / their number, form one replicate. Appends the replicates'
// sizes to *sizes; false with "tree N: ..." in *error for weights that do not group so.
bool GroupByWeights(const std::vector<SourceTree>& trees, std::size_t first,
                    std::vector<std::size_t>* sizes, std::string* error) {
  std::size_t start = first;  // the first tree of the open group
  double sum = 0;
  for (std::size_t t = first; t < trees.size(); ++t) {
    double weight = trees[t].weight;
    if (weight < 0) {
      if (t != start) {
        *error = "tree " + std::to_string(t + 1) + " has no weight comment, but the trees from " +
                 std::to_string(start + 1) + " weigh " + std::to_string(sum) + " together, not 1";
        return false;
      }
      sizes->push_back(1);
      start = t + 1;
      continue;
    }
    sum += weight;
    std::size_t count = t - start + 1;
    double slack = WeightRounding * static_cast<double>(count) + 1e-9;
    if (sum > 1 + slack || weight <= 0) {
      *error = "tree " + std::to_string(t + 1) + ": its weight " + std::to_string(weight) +
               " does not add up with those of the trees from " + std::to_string(start + 1) +
               " to 1";
      return false;
    }
    if (std::fabs(sum - 1) <= slack) {
      for (std::size_t k = start; k <= t; ++k) {
        if (std::fabs(trees[k].weight - 1.0 / static_cast<double>(count)) > WeightRounding + 1e-9) {
          *error = "tree " + std::to_string(k + 1) + ": its weight " +
                   std::to_string(trees[k].weight) + " is not 1/" + std::to_string(count) +
                   ", as in a replicate of " + std::to_string(count) + " equally good trees";
          return false;
        }
      }
      sizes->push_back(count);
      start = t + 1;
      sum = 0;
    }
  }
  if (start < trees.size()) {
    *error = "tree " + std::to_string(start + 1) +
             ": the weights of the trees from here to the end"
             " add up to " +
             std::to_string(sum) + ", not 1";
    return false;
  }
  return true;
}

bool ReadSourceFile(const std::string& path, long burnin, SourceFile* file, std::string* error) {
  file->path = path;
  std::string text;
  if (!ReadWholeFile(path, &text, error)) {
    *error = path + ": cannot read: " + *error;
    return false;
  }
  std::string reason = NotTextReason(text);
  if (!reason.empty()) {
    *error = path + ": not a tree file: " + reason;
    return false;
  }
  if (!ReadTreeText(text, file, error)) {
    *error = path + ": " + *error;
    return false;
  }
  if (file->trees.empty()) {
    *error = path + ": no trees found";
    return false;
  }
  if (burnin > 0) {
    if (static_cast<std::size_t>(burnin) >= file->trees.size()) {
      *error = path + ": " + std::to_string(file->trees.size()) +
               " trees, none left after --burnin " + std::to_string(burnin);
      return false;
    }
  }
  return true;
}

}  // namespace

std::string NotTextReason(const std::string& text) {
  auto startsWith = [&](const char* magic, std::size_t size) {
    return text.size() >= size && text.compare(0, size, magic, size) == 0;
  };
  if (startsWith("\x1f\x8b", 2)) return "gzip-compressed data; decompress it first (gunzip)";
  if (startsWith("BZh", 3) && text.size() > 3 && text[3] >= '1' && text[3] <= '9') {
    return "bzip2-compressed data; decompress it first (bunzip2)";
  }
  if (startsWith("\xfd"
                 "7zXZ",
                 5))
    return "xz-compressed data; decompress it first (unxz)";
  if (startsWith("\x28\xb5\x2f\xfd", 4))
    return "zstd-compressed data; decompress it first (unzstd)";
  if (startsWith("PK\x03\x04", 4)) return "a zip archive; unpack it first (unzip)";
  // Text holds no NUL and few control characters other than tabs and line ends.
  std::size_t head = text.size() < 4096 ? text.size() : 4096;
  std::size_t odd = 0;
  for (std::size_t k = 0; k < head; ++k) {
    unsigned char c = static_cast<unsigned char>(text[k]);
    if (c == 0) return "binary data";
    if (c < 32 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 26) ++odd;
  }
  if (odd * 100 > head) return "binary data";
  return "";
}

bool Convert(const ConversionRequest& request, Conversion* conversion, std::string* error) {
  *conversion = Conversion{};
  std::vector<SourceFile> files;
  for (const std::string& path : request.files) {
    SourceFile file;
    if (!ReadSourceFile(path, request.burnin, &file, error)) return false;
    files.push_back(std::move(file));
  }

  TaxonNumbering& numbering = conversion->numbering;
  std::string numberingSource;  // the file whose taxa count is held against KESP's limit
  if (!request.taxaPath.empty()) {
    std::string text;
    if (!ReadWholeFile(request.taxaPath, &text, error)) {
      *error = request.taxaPath + ": cannot read: " + *error;
      return false;
    }
    if (!NumberFromList(text, "the taxa list " + request.taxaPath, &numbering, error)) {
      *error = request.taxaPath + ": " + *error;
      return false;
    }
    numberingSource = request.taxaPath;
  } else if (!files.empty()) {
    const SourceFile& first = files.front();
    std::size_t t = static_cast<std::size_t>(request.burnin);
    if (!NumberFromTree(first.trees[t], "the first tree of " + first.path, &numbering, error)) {
      *error = first.path + ": tree " + std::to_string(t + 1) + ": " + *error;
      return false;
    }
    numberingSource = first.path;
  } else {
    *error = "no tree file given";
    return false;
  }
  if (numbering.names.size() > static_cast<std::size_t>(kesp::MaxTaxa)) {
    *error = numberingSource + ": " + std::to_string(numbering.names.size()) +
             " taxa; KESP reads at most " + std::to_string(kesp::MaxTaxa) + " taxa";
    return false;
  }

  std::vector<Replicate> replicates;
  for (const SourceFile& file : files) {
    std::size_t first = static_cast<std::size_t>(request.burnin);
    std::vector<std::size_t> sizes;
    if (request.perFile) {
      sizes.push_back(file.trees.size() - first);
    } else if (!GroupByWeights(file.trees, first, &sizes, error)) {
      *error = file.path + ": " + *error;
      return false;
    }
    std::size_t t = first;
    for (std::size_t size : sizes) {
      replicates.emplace_back();
      for (std::size_t k = 0; k < size; ++k, ++t) {
        if (!CheckTreeTaxa(numbering, file.trees[t], error)) {
          *error = file.path + ": tree " + std::to_string(t + 1) + " " + *error;
          return false;
        }
        replicates.back().push_back(DescribeTree(numbering, file.trees[t]));
        ++conversion->treeCount;
      }
    }
  }
  if (conversion->treeCount > MaxKespTrees) {
    *error = std::to_string(conversion->treeCount) + " trees; KESP reads at most " +
             std::to_string(MaxKespTrees) + " trees";
    return false;
  }
  conversion->replicateCount = replicates.size();

  if (!request.bestPath.empty()) {
    const std::string& path = request.bestPath;
    std::string text;
    if (!ReadWholeFile(path, &text, error)) {
      *error = path + ": cannot read: " + *error;
      return false;
    }
    std::string reason = NotTextReason(text);
    if (!reason.empty()) {
      *error = path + ": not a tree file: " + reason;
      return false;
    }
    std::size_t treesInFile = 0;
    if (!ReadBestTree(text, &conversion->best, &treesInFile, error) ||
        !CheckBestTreeTaxa(conversion->best, numbering, error)) {
      *error = path + ": " + (treesInFile > 0 ? "the best tree " : "") + *error;
      return false;
    }
    if (treesInFile > 1) {
      conversion->warnings.push_back(path + ": holds " + std::to_string(treesInFile) +
                                     " trees; the first is the best tree");
    }
    conversion->splits = SplitsOfBestTree(conversion->best, numbering, request.bothRootSides);
    conversion->splitFile = FormatSplitFile(conversion->splits);
  }
  if (!files.empty()) {
    conversion->treeFile = FormatTreeFile(numbering, replicates, request.jackknife);
  }
  conversion->taxaTable = FormatTaxaTable(numbering);
  return true;
}

}  // namespace kesp_import
