// Layer run/, the roof: the run driver, which takes a run from the start-up dialogue to its
// end. May include every layer below it; only main.cc and the tests include it. Its unit:
//   run_driver       one run from the start-up dialogue through the split loop to its end
//
// The run driver: one run of the program from the start-up dialogue through the split loop to
// the closing lines. Start reading here.
//
// RunProgram locks "store.tmp" (a second run in the same directory stops there with a message
// and exit status 1), clears the screen, creates "store.tmp", shows the banner, asks for the
// tree file until one opens, surveys it, asks for the report name and the rooted option,
// creates "datafile.out", scans the replicates, opens the report and writes its head, runs the
// split loop, then closes everything, erases both scratch files, shows where the report was
// written and gives exit status 0. The break key and the ErrorStop end the run earlier
// (io_status.h).
#ifndef KESP_RUN_RUN_DRIVER_H_
#define KESP_RUN_RUN_DRIVER_H_

#include "analysis/split_support.h"
#include "core/run_context.h"

namespace kesp {

// Runs the whole dialogue on ctx (whose console is set) and gives the exit status of a normal
// end (0); the stops end the process themselves. What the analyses keep from split to split is
// in `work`, which the caller owns: at a normal end no thread of it works any more (its pass
// threads only wait for a next pass), so that a program may leave it, like ctx, to the process's
// end (main.cc does).
int RunProgram(RunContext& ctx, SplitWork& work);
// Start-up dialogue; false when the run ends without analysis (too many trees).
bool StartRun(RunContext& ctx);
void SplitLoop(RunContext& ctx, SplitWork& work);

}  // namespace kesp

#endif  // KESP_RUN_RUN_DRIVER_H_
