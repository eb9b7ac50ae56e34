/*
 * Prepares one split for judging: its characters become taxon sets, these and the rooting become
 * the rule, and the result is cleared.
 */
#include "analysis/tree_verdict.h"

namespace kesp {

SplitSets MakeSplitSets(std::string_view pattern) {
  SplitSets sets;
  for (std::size_t t = 1; t <= pattern.size(); ++t) {
    // Taxon t is character t - 1: "01?" puts 1 in zeros, 2 in ones, 3 in neither.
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

SplitRule MakeSplitRule(std::string_view pattern, bool rooted, const HoldingIndex* holding) {
  SplitRule rule;
  rule.split = MakeSplitSets(pattern);
  rule.outcome = rooted ? &RootedOutcome : &UnrootedOutcome;
  // The key is made from the sets, so they are filled first.
  if (holding != nullptr) rule.key = holding->KeyOf(rule.split.zeros, rule.split.ones);
  return rule;
}

void StartSplitResult(SplitResult& result, std::uint32_t taxonCount) {
  // AddVerdict only adds to support and never clears pending, so a reused result would keep the
  // previous split's trees.
  result.support = 0.0;
  result.pending = 0;
  result.conflicts.Start(taxonCount);
}

}  // namespace kesp
