// kesp: bootstrap and jackknife support of splits over a file of replicate trees.
#include <memory>

#include "analysis/split_support.h"
#include "console/console.h"
#include "console/console_device.h"
#include "run/run_driver.h"
#include "text/environment.h"
#include "text/file_system.h"

namespace {

// The run record and what the analyses kept, left to the process's end. The end takes their
// memory at once, and with it the pass threads that wait for a next pass; given back piece by
// piece, every large table and each thread's stack would be unmapped on its own first, with a
// flush of the other processors' address caches each time. The pointers are kept (volatile:
// each store stays) so that a leak checker finds the memory still reachable.
kesp::RunContext* volatile leftRun = nullptr;
kesp::SplitWork* volatile leftWork = nullptr;

}  // namespace

int main() {
  kesp::OpenClosedStandardStreams();
  std::unique_ptr<kesp::ConsoleDevice> device = kesp::OpenConsoleDevice();
  kesp::Console console(*device);
  // The outside world of the run: POSIX files, the system clock, std::exit at a stop; the
  // console shows the standard output and the text of a stop.
  kesp::Environment environment;
  environment.standardOutput = &console;
  environment.stopConsole = &console;
  kesp::InstallEnvironment(&environment);
  auto ctx = std::make_unique<kesp::RunContext>();
  auto work = std::make_unique<kesp::SplitWork>();
  ctx->console = &console;
  const int status = kesp::RunProgram(*ctx, *work);
  leftRun = ctx.release();
  leftWork = work.release();
  return status;
}
