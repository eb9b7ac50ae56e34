// The private folder of one kesp-support job, where kesp runs and the outputs are made
// before they are moved into place.
#ifndef KESP_SUPPORT_PRIVATE_FOLDER_H_
#define KESP_SUPPORT_PRIVATE_FOLDER_H_

#include <mutex>
#include <string>

namespace kesp_support {

// The folder that holds path: "run/x" gives "run", "x" gives ".", "/x" gives "/".
std::string FolderOf(const std::string& path);

// The private folder of one job, beside the outputs (so that they can be renamed into
// place), removed with everything in it when the job ends.
class PrivateFolder {
 public:
  explicit PrivateFolder(const std::string& near);
  ~PrivateFolder() { Remove(); }
  // Removes the folder with everything in it; once only, from whichever thread comes first.
  void Remove();
  // Moves the folder out of the way first (files made under its name after that fail rather
  // than land in it), then removes it; kesp, when it still runs, may add a file or two there
  // before it ends.
  void RemoveAtOnce();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  // True when the folder is gone.
  static bool RemoveFolder(const std::string& folder);

  std::string path_;
  std::string reason_;
  std::mutex removing_;
};

}  // namespace kesp_support

#endif  // KESP_SUPPORT_PRIVATE_FOLDER_H_
