// kesp: bootstrap and jackknife support of splits over a file of replicate trees.
#include <memory>

#include "console/console.h"
#include "console/console_device.h"
#include "run/run_driver.h"
#include "text/environment.h"
#include "text/file_system.h"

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
  ctx->console = &console;
  return kesp::RunProgram(*ctx);
}
