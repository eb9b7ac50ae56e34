#include "import/output_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "import/import_test_util.h"

namespace kesp_import {
namespace {

using test::FileExists;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// With a folder for the temporaries, an older output is moved into it before the new one
// takes its name.
TEST(OutputFilesTest, OlderOutputsMoveAsideIntoTheTemporaryFolder) {
  ScratchDir dir;
  ASSERT_EQ(mkdir("private", 0700), 0);
  WriteFile("out.a", "older a\n");
  std::string error;
  ASSERT_TRUE(WriteAllOrNothing({{"out.a", "new a\n"}, {"out.b", "new b\n"}}, "private", &error))
      << error;
  EXPECT_EQ(ReadFile("out.a"), "new a\n");
  EXPECT_EQ(ReadFile("out.b"), "new b\n");
  EXPECT_EQ(ReadFile("private/.older-0"), "older a\n");
  EXPECT_FALSE(FileExists("private/.older-1"));

  // A folder of an output's name is not a file to move aside: the output fails and the
  // folder stays as it was.
  ASSERT_EQ(mkdir("out.c", 0700), 0);
  WriteFile("out.c/inside", "kept\n");
  ASSERT_EQ(mkdir("private2", 0700), 0);
  EXPECT_FALSE(
      WriteAllOrNothing({{"out.a", "newer a\n"}, {"out.c", "new c\n"}}, "private2", &error));
  EXPECT_EQ(error.rfind("out.c: cannot write: ", 0), 0u) << error;
  EXPECT_EQ(ReadFile("out.c/inside"), "kept\n");
  EXPECT_EQ(ReadFile("out.a"), "newer a\n");  // renamed before the failure: whole
}

}  // namespace
}  // namespace kesp_import
