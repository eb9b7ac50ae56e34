/*
 * Gives tests binary file helpers and a scripted console that plugs itself into the current
 * environment. A listener registered during static initialisation installs a new Environment
 * before a test and frees it afterwards. A Dialogue must therefore live within one test, as it
 * changes whatever Env() returns at that moment.
 */
#include "tests/test_util.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "text/environment.h"
#include "text/io_status.h"

namespace kesp::test {

std::string JoinLines(const std::vector<std::string>& lines, std::string_view lineEnd) {
  std::string out;
  for (const std::string& line : lines) {
    out += line;
    out += lineEnd;
  }
  return out;
}

void WriteFile(const std::string& name, std::string_view contents) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool FileExists(const std::string& name) {
  return std::filesystem::exists(name);
}

Dialogue::Dialogue(std::vector<std::string> answers)
    : device(std::move(answers)), console(device), ctx(std::make_unique<RunContext>()) {
  ctx->console = &console;
  Env().standardOutput = &console;
  Env().stopConsole = &console;
}

Dialogue::~Dialogue() {
  // Clears only its own pointers: a Dialogue made later keeps its place, and an earlier one is not
  // put back.
  if (Env().standardOutput == &console) Env().standardOutput = nullptr;
  if (Env().stopConsole == &console) Env().stopConsole = nullptr;
}

namespace {

// The test fixture of every test: a fresh environment (the POSIX file system, descriptor 1, no
// status pending) installed before the test and taken away after it.
class FreshEnvironment : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    environment_ = std::make_unique<Environment>();
    InstallEnvironment(environment_.get());
  }
  void OnTestEnd(const testing::TestInfo&) override {
    // Env() must stop pointing at this environment before it is freed.
    InstallEnvironment(nullptr);
    environment_.reset();
  }
  std::unique_ptr<Environment> environment_;
};

const bool freshEnvironmentInstalled = [] {
  // The listener list takes ownership and deletes it.
  testing::UnitTest::GetInstance()->listeners().Append(new FreshEnvironment);
  return true;
}();

}  // namespace

}  // namespace kesp::test
