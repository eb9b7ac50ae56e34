// The scratch folder of the tests: a fresh directory under the system's temporary directory,
// made the current directory for the object's lifetime and removed with everything in it
// afterwards.
#ifndef KESP_TESTS_SCRATCH_DIR_H_
#define KESP_TESTS_SCRATCH_DIR_H_

#include <string>

namespace kesp::test {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

}  // namespace kesp::test

#endif  // KESP_TESTS_SCRATCH_DIR_H_
