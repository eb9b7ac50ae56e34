// Helpers shared by the unit tests of kesp: files written with chosen line ends, and a run
// context whose console types given answers and collects what it shows. Every test of
// kesp_tests runs in a fresh environment (environment.h) that test_util.cc installs before it
// and takes away after it.
#ifndef KESP_TESTS_TEST_UTIL_H_
#define KESP_TESTS_TEST_UTIL_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/console_device.h"
#include "core/run_context.h"
#include "tests/scratch_dir.h"
#include "tests/scripted_device.h"
#include "text/text_file.h"

namespace kesp::test {

// Joins lines with CR LF ("\r\n") or with `lineEnd`, a line end after every line.
std::string JoinLines(const std::vector<std::string>& lines, std::string_view lineEnd = "\r\n");
void WriteFile(const std::string& name, std::string_view contents);
std::string ReadFile(const std::string& name);
bool FileExists(const std::string& name);

// A RunContext with a console over a ScriptedDevice that types `answers` one per read; the
// console is the standard output and the stop console of the environment while it lives.
struct Dialogue {
  explicit Dialogue(std::vector<std::string> answers = {});
  ~Dialogue();
  ScriptedDevice device;
  Console console;
  std::unique_ptr<RunContext> ctx;
  // Everything the console and the standard output showed, in plain form.
  const std::string& Shown() const { return device.output; }
};

}  // namespace kesp::test

#endif  // KESP_TESTS_TEST_UTIL_H_
