// The figure of a finished kesp-support job: the best tree as the user wrote it, with the
// report's block of each of its inner branches (support/figure.h draws it).
#ifndef KESP_SUPPORT_SUPPORT_FIGURE_H_
#define KESP_SUPPORT_SUPPORT_FIGURE_H_

#include <string>
#include <vector>

#include "support/figure.h"
#include "support/support_job.h"

namespace kesp_support {

// The figure's record: every node of the best tree with its name as read and its branch
// length (a length that is no finite number counts as none); every node that blocks gives a
// block to is an inner branch, and a block given to two nodes (the two sides of a two-way
// root) is one branch. The numbers are the report's; each conflicting cluster is named by the
// smaller side of its pattern, as the conflicts table names it. title is shown above the tree.
FigureInput FigureInputOf(const SupportJob& job, const std::vector<const ReportBlock*>& blocks,
                          const std::string& title, bool cladogram);

}  // namespace kesp_support

#endif  // KESP_SUPPORT_SUPPORT_FIGURE_H_
