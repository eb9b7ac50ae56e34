#include "support/private_folder.h"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kesp_support {

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

PrivateFolder::PrivateFolder(const std::string& near) {
  std::string pattern = FolderOf(near) + "/.kesp-support-XXXXXX";
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  reason_ = path_.empty() ? std::strerror(errno) : "";
}

void PrivateFolder::Remove() {
  std::lock_guard<std::mutex> lock(removing_);
  if (path_.empty()) return;
  RemoveFolder(path_);
  path_.clear();
}

void PrivateFolder::RemoveAtOnce() {
  std::lock_guard<std::mutex> lock(removing_);
  if (path_.empty()) return;
  std::string gone = path_ + "-ending";
  const std::string& folder = rename(path_.c_str(), gone.c_str()) == 0 ? gone : path_;
  for (int attempt = 0; attempt < 100 && !RemoveFolder(folder); ++attempt) usleep(10000);
  path_.clear();
}

bool PrivateFolder::RemoveFolder(const std::string& folder) {
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") unlink((folder + "/" + name).c_str());
    }
    closedir(dir);
  }
  return rmdir(folder.c_str()) == 0 || errno == ENOENT;
}

}  // namespace kesp_support
