#include "run/run_driver.h"

#include <string>

#include "analysis/split_support.h"
#include "console/console.h"
#include "report/report_writer.h"
#include "splits/split_entry.h"
#include "text/file_system.h"
#include "text/io_status.h"
#include "text/processors.h"
#include "trees/tree_survey.h"

namespace kesp {
namespace {

// A report name that refers to the tree file or a scratch file would empty the run's own
// input: such a name is refused as access denied, and the run ends with the ErrorStop.
void RefuseReportOverRunFiles(const RunContext& ctx) {
  const std::string& name = ctx.reportFileName;
  if (SameFile(name, ctx.treeFileName) || SameFile(name, ConflictStoreName) ||
      SameFile(name, WorkFileName)) {
    SetIoError(IoAccessDenied, "OpenWrite", name);
  }
}

// The tree file loop: asks for the name until a file of that name opens. The empty name would
// be the standard input, which holds the answers: it is treated as a name that does not open.
// A scratch file ("store.tmp", "datafile.out", by any name) is refused with "File datafile.out
// is a scratch file, try again".
void SelectTreeFile(RunContext& ctx) {
  Console& console = *ctx.console;
  for (;;) {
    console.Write("Enter input file name : ");
    ctx.treeFileName = console.ReadAnswer(MaxFileName);
    CheckIo();
    Bind(ctx.treeFile, ctx.treeFileName);
    // A scratch file would be emptied under the run's own reading: refused before it is.
    const char* refusal = " does not exist, try again";
    if (SameFile(ctx.treeFileName, ConflictStoreName) || SameFile(ctx.treeFileName, WorkFileName)) {
      refusal = " is a scratch file, try again";
    } else if (!ctx.treeFileName.empty()) {
      OpenRead(ctx.treeFile);
      if (TakeIoStatus() == 0) return;
    }
    console.ClearPromptArea();
    console.Write("File " + ctx.treeFileName + refusal);
    console.WriteLineEnd();
  }
}

// The report is written by a thread of its own while the run goes on to the next lines (none on
// one processor: the run's own thread would only wait for it, nor for the reference analysis,
// which writes its report as it always did).
void WriteReportBehind(RunContext& ctx) {
  if (ctx.referenceAnalysis) return;
  if (UsableProcessors() < 2) return;
  StartWritingBehind(ctx.reportFile);  // when no thread starts, the run writes it itself
}

// Closes the tree file and both scratch files, then erases the scratch files; each guarded.
void CloseAndEraseRunFiles(RunContext& ctx) {
  Close(ctx.treeFile);
  CheckIo();
  Close(ctx.workFile);
  CheckIo();
  Close(ctx.conflictStore);
  CheckIo();
  Erase(ctx.workFile);
  CheckIo();
  Erase(ctx.conflictStore);
  CheckIo();
}

// Ends a run that cannot go on to the analysis: the files are closed and the scratch files
// erased, as at a normal end, but there is no report and the exit status is 1.
int EndWithoutAnalysis(RunContext& ctx) {
  CloseAndEraseRunFiles(ctx);
  ctx.console->Finish();
  CheckIo();
  return 1;
}

}  // namespace

bool StartRun(RunContext& ctx) {
  Console& console = *ctx.console;
  console.ClearWindow();

  Bind(ctx.conflictStore, ConflictStoreName);
  OpenWrite(ctx.conflictStore);
  CheckIo();

  ctx.reportFileName.clear();
  Bind(ctx.reportFile, ctx.reportFileName);
  OpenWrite(ctx.reportFile);
  CheckIo();
  WriteBanner(ctx);

  console.ClearPromptArea();
  for (;;) {
    SelectTreeFile(ctx);
    CheckTreeFileHeader(ctx);
    CountTaxa(ctx);
    if (CheckTaxonLimit(ctx)) break;
    // Too many taxa for the tables: the tree file is asked for again.
    console.ClearPromptArea();
  }

  console.ClearPromptArea();
  console.Write("Enter output file name : ");
  ctx.reportFileName = console.ReadAnswer(MaxFileName);

  ctx.rooted = false;
  console.ClearPromptArea();
  console.Write("Treat input trees as rooted? (y/n) : ");
  if (console.ReadAnswerChar() == 'y') ctx.rooted = true;
  console.ClearPromptArea();

  // Unguarded, status not taken: a failure here ends the run at the survey's first check.
  Bind(ctx.workFile, WorkFileName);
  OpenWrite(ctx.workFile);

  return ScanReplicates(ctx);
}

void SplitLoop(RunContext& ctx, SplitWork& work) {
  Console& console = *ctx.console;
  for (;;) {
    EnterSplit(ctx);
    console.ClearPromptArea();

    if (ctx.splitSource == SplitSource::splitFile) {
      OpenRead(ctx.splitFile);
      CheckIo();
      SkipLine(ctx.splitFile);
      CheckIo();
      WriteFileSectionHead(ctx);
      // A 32-bit counter: splitCount may be 65535, the largest 16-bit value.
      for (std::uint32_t number = 1; number <= ctx.splitCount; ++number) {
        ctx.splitNumber = static_cast<std::uint16_t>(number);
        // The last split of the file has no later pass for the tree cache to serve.
        ctx.treeCache.laterPassFollows = number < ctx.splitCount;
        console.ClearPromptArea();
        ReadFileSplit(ctx);
        AnalyseSplit(ctx, work);
        console.Write("Hit ENTER to continue");
        console.WriteLineEnd();
        CheckIo();
        console.WaitForEnter();
        CheckIo();
        OpenWrite(ctx.conflictStore);
        CheckIo();
      }
      return;
    }

    WriteKeyboardSectionHead(ctx);
    ctx.treeCache.laterPassFollows = true;  // another keyboard split may follow
    AnalyseSplit(ctx, work);
    char answer;
    do {
      console.Write("Another? (y/n) : ");
      CheckIo();
      answer = console.ReadAnswerChar();
      CheckIo();
    } while (answer != 'y' && answer != 'n');
    if (answer == 'n') return;
    console.ClearPromptArea();
    OpenWrite(ctx.conflictStore);
    CheckIo();
  }
}

int RunProgram(RunContext& ctx, SplitWork& work) {
  Console& console = *ctx.console;
  // The scratch files are locked for the whole run before anything empties them: a second run
  // in this directory stops here and leaves them to the first.
  if (LockFile(ConflictStoreName) == IoLocked) {
    console.Write("Sorry, another KESP run is using store.tmp and datafile.out in this directory");
    console.WriteLineEnd();
    console.Finish();
    CheckIo();
    return 1;
  }
  if (!StartRun(ctx)) return EndWithoutAnalysis(ctx);

  Bind(ctx.reportFile, ctx.reportFileName);
  RefuseReportOverRunFiles(ctx);
  CheckIo();
  OpenWrite(ctx.reportFile);
  CheckIo();
  Env().report = &ctx.reportFile;  // a stop writes out what the report holds back
  WriteReportBehind(ctx);

  WriteBanner(ctx);
  WriteRunHeader(ctx);
  WriteLineEnd(ctx.reportFile);
  CheckIo();

  SplitLoop(ctx, work);
  // A pass started for later splits (none follow the last) is waited for here, before the
  // report is closed, and not left running into the process's end.
  EndFollowingPass(work.kept);

  Close(ctx.reportFile);
  CheckIo();
  Env().report = nullptr;
  CloseAndEraseRunFiles(ctx);

  console.WriteLineEnd();
  CheckIo();
  console.Write("Output written to " + ctx.reportFileName);
  console.WriteLineEnd();
  CheckIo();
  console.WriteLineEnd();
  CheckIo();
  console.Write("TAVLIN 3.0 - KESP Analysis Complete");
  console.WriteLineEnd();
  CheckIo();
  // The console's last lines are written out here: a console that took none of them is no
  // normal end.
  console.Finish();
  CheckIo();
  return 0;
}

}  // namespace kesp
