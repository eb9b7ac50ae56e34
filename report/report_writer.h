// The report: banner, run header, section heads and one block per split with its column
// ruler, support line and conflicting lines. Every write goes to ctx.reportFile, guarded.
#ifndef KESP_REPORT_REPORT_WRITER_H_
#define KESP_REPORT_REPORT_WRITER_H_

#include <string_view>

#include "run/run_context.h"

namespace kesp {

void WriteBanner(RunContext& ctx);
void WriteRunHeader(RunContext& ctx);
void WriteKeyboardSectionHead(RunContext& ctx);
void WriteFileSectionHead(RunContext& ctx);
void WriteSplitBlock(RunContext& ctx);
void WriteConflictLine(RunContext& ctx, double weightSum, std::string_view pattern);
void WriteSeparator(RunContext& ctx, char c);
void WriteColumnRuler(RunContext& ctx);
void WriteSupportLine(RunContext& ctx);

}  // namespace kesp

#endif  // KESP_REPORT_REPORT_WRITER_H_
