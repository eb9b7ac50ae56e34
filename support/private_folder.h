// The private folder of one kesp-support job, where kesp runs and the outputs are made
// before they are moved into place, and the lock that keeps other jobs off its PREFIX.
#ifndef KESP_SUPPORT_PRIVATE_FOLDER_H_
#define KESP_SUPPORT_PRIVATE_FOLDER_H_

#include <mutex>
#include <string>

namespace kesp_support {

// The folder that holds path: "run/x" gives "run", "x" gives ".", "/x" gives "/".
std::string FolderOf(const std::string& path);

// The private folder of one job, beside the outputs (so that they can be renamed into
// place), removed with everything in it when the job ends. It holds a file "owner" that names
// its job (host, boot, process id and the process's start time), so that a later job beside
// it can tell a folder left by a job that was killed outright. While the folder stands, the
// job holds a lock on PREFIX: a hidden file .kesp-support.lock-HASH beside the outputs, locked
// with flock and removed when the folder goes.
class PrivateFolder {
 public:
  PrivateFolder() = default;
  ~PrivateFolder() { Remove(); }
  // Makes the folder beside prefix's outputs and takes the lock on prefix; then removes the
  // folders left there by jobs that are gone. False, with the message in *error, when the
  // folder cannot be made there, another job holds prefix, or the job is ending.
  bool Make(const std::string& prefix, std::string* error);
  // Removes the folder with everything in it and lets the lock go; once only, from whichever
  // thread comes first.
  void Remove();
  // Moves the folder out of the way first (files made under its name after that fail rather
  // than land in it), then removes it; kesp, when it still runs, may add a file or two there
  // before it ends. No folder is made after it.
  void RemoveAtOnce();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  // True, with the lock file held, when no other job holds prefix.
  bool Lock(const std::string& prefix, std::string* error);
  void Unlock();

  std::string path_;
  std::string lockPath_;
  int lockFd_ = -1;
  bool ended_ = false;  // RemoveAtOnce has run
  std::mutex removing_;
};

// Removes the private folders in folder (and their locks) whose jobs are gone: only folders
// of this user named as this program names them, holding an owner file that names a job of
// this host that no longer runs; never through a link. The folder named own is kept.
void RemoveStaleFolders(const std::string& folder, const std::string& own);

}  // namespace kesp_support

#endif  // KESP_SUPPORT_PRIVATE_FOLDER_H_
