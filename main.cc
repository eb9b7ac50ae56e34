// kesp: bootstrap and jackknife support of splits over a file of replicate trees.
#include <memory>

#include "console/console.h"
#include "console/console_device.h"
#include "run/run_driver.h"

int main() {
  std::unique_ptr<kesp::ConsoleDevice> device = kesp::OpenConsoleDevice();
  kesp::Console console(*device);
  auto ctx = std::make_unique<kesp::RunContext>();
  ctx->console = &console;
  return kesp::RunProgram(*ctx);
}
