#include "analysis/tree_verdict.h"

namespace kesp {

SplitSets MakeSplitSets(std::string_view pattern) {
  SplitSets sets;
  for (std::size_t t = 1; t <= pattern.size(); ++t) {
    if (pattern[t - 1] == '0') sets.zeros.Add(static_cast<int>(t));
    if (pattern[t - 1] == '1') sets.ones.Add(static_cast<int>(t));
  }
  return sets;
}

SplitSets MakeSplitSets(const RunContext& ctx) {
  SplitSets sets;
  for (std::uint32_t t = 1; t <= ctx.taxonCount; ++t) {
    char s = ctx.splitPattern.At(t, "SplitPattern");
    if (s == '0') sets.zeros.Add(static_cast<int>(t));
    if (s == '1') sets.ones.Add(static_cast<int>(t));
  }
  return sets;
}

}  // namespace kesp
