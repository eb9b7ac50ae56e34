#include "import/output_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "import/import_test_util.h"

namespace kesp_import {
namespace {

using test::Entries;
using test::FifoReader;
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
  EXPECT_EQ(ReadFile("out.a"), "new a\n");  // the folder is found before anything is renamed
}

// A rename that fails after others were done puts back what they replaced: the older files
// return to their names, the names that were free are free again, no temporary stays.
TEST(OutputFilesTest, AFailedRenameRestoresTheOutputsRenamedBeforeIt) {
  ScratchDir dir;
  ASSERT_EQ(mkdir("private", 0700), 0);
  WriteFile("out.a", "older a\n");
  WriteFile("out.c", "older c\n");
  std::string error;
  // The last output's file in the private folder is gone when its turn comes.
  EXPECT_FALSE(
      WriteAllOrNothing({{"out.a", "new a\n"}, {"out.b", "new b\n"}, {"out.c", "", "private/gone"}},
                        "private", &error));
  EXPECT_EQ(error, "out.c: cannot write: No such file or directory");
  EXPECT_EQ(ReadFile("out.a"), "older a\n");
  EXPECT_FALSE(FileExists("out.b"));
  EXPECT_EQ(ReadFile("out.c"), "older c\n");
  EXPECT_EQ(Entries("."), (std::vector<std::string>{"out.a", "out.c", "private"}));
}

// An output that is a link to a regular file is made beside the file it points to, so that the
// link stays a link; a device, a FIFO or a descriptor is written in place, and its errors are
// the output's.
TEST(OutputFilesTest, LinksDevicesFifosAndDescriptors) {
  ScratchDir dir;
  ASSERT_EQ(mkdir("kept", 0700), 0);
  WriteFile("kept/a", "older a\n");
  ASSERT_EQ(symlink("kept/a", "link.a"), 0);
  ASSERT_EQ(symlink("/dev/full", "full"), 0);
  std::string error;
  {
    FifoReader reader("fifo");
    EXPECT_TRUE(WriteAllOrNothing({{"link.a", "new a\n"}, {"fifo", "through\n"}}, "", &error))
        << error;
    EXPECT_EQ(reader.Finish(), "through\n");
  }
  struct stat info;
  ASSERT_EQ(lstat("link.a", &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(ReadFile("kept/a"), "new a\n");
  EXPECT_EQ(Entries("kept"), std::vector<std::string>{"a"});

  EXPECT_FALSE(WriteAllOrNothing({{"link.a", "newer a\n"}, {"full", "lost\n"}}, "", &error));
  EXPECT_EQ(error, "full: cannot write: No space left on device");
  EXPECT_EQ(ReadFile("kept/a"), "new a\n");
  EXPECT_EQ(Entries("kept"), std::vector<std::string>{"a"});

  // A descriptor of the program's own, by its name under /dev/fd.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_TRUE(WriteAllOrNothing({{"/dev/fd/" + std::to_string(ends[1]), "piped\n"}}, "", &error))
      << error;
  close(ends[1]);
  char got[16] = {};
  EXPECT_EQ(read(ends[0], got, sizeof got), 6);
  EXPECT_EQ(std::string(got), "piped\n");
  close(ends[0]);
  EXPECT_FALSE(WriteAllOrNothing({{"/dev/fd/" + std::to_string(ends[1]), "x"}}, "", &error));
  EXPECT_EQ(error, "/dev/fd/" + std::to_string(ends[1]) + ": cannot write: Bad file descriptor");
}

}  // namespace
}  // namespace kesp_import
