#include "support/support_figure.h"

#include <cmath>
#include <cstdlib>
#include <map>

namespace kesp_support {
namespace {

// The branch length as written ("0.0527497517", "1e-3"), when it is a finite number.
bool LengthOf(const kesp_import::BestNode& node, double* length) {
  if (!node.hasLength || node.length.empty()) return false;
  char* end = nullptr;
  *length = std::strtod(node.length.c_str(), &end);
  return end == node.length.c_str() + node.length.size() && std::isfinite(*length);
}

}  // namespace

FigureInput FigureInputOf(const SupportJob& job, const std::vector<const ReportBlock*>& blocks,
                          const std::string& title, bool cladogram) {
  const kesp_import::BestTree& tree = job.conversion->best;
  FigureInput input;
  input.cladogram = cladogram;
  input.data = {title, static_cast<int>(job.report->trees),
                static_cast<int>(job.report->replicates), job.rooted, job.sampling};
  std::map<const ReportBlock*, int> branchOf;
  for (std::size_t k = 0; k < tree.nodes.size(); ++k) {
    const kesp_import::BestNode& best = tree.nodes[k];
    FigureNode node;
    node.name = best.IsLeaf() ? best.name : "";
    node.hasLength = LengthOf(best, &node.length);
    node.children = best.children;
    const ReportBlock* block = k < blocks.size() ? blocks[k] : nullptr;
    if (block != nullptr) {
      auto [at, added] = branchOf.emplace(block, static_cast<int>(input.branches.size()));
      if (added) {
        FigureBranch branch{block->number, block->support.value, {}, block->unlisted};
        for (const ReportLine& line : block->conflicts) {
          char side;
          branch.conflicts.push_back(
              {line.value, SmallerSide(job.conversion->numbering, line.pattern, &side)});
        }
        input.branches.push_back(branch);
      }
      node.branch = at->second;
    }
    input.tree.nodes.push_back(node);
  }
  input.tree.root = 0;
  return input;
}

}  // namespace kesp_support
