#include "import/output_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kesp_import {
namespace {

// The folder part of a path ("." for a bare name) and its last part.
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string LastPart(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What names a file: its device and inode when it exists, else its folder's real path and
// its last part.
struct Identity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;
  bool operator==(const Identity& other) const {
    if (exists && other.exists) return device == other.device && inode == other.inode;
    return !exists && !other.exists && name == other.name;
  }
};

Identity IdentityOf(const std::string& path) {
  Identity id;
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    id.exists = true;
    id.device = info.st_dev;
    id.inode = info.st_ino;
    return id;
  }
  char* folder = realpath(FolderOf(path).c_str(), nullptr);
  id.name = (folder != nullptr ? std::string(folder) : FolderOf(path)) + "/" + LastPart(path);
  free(folder);
  return id;
}

bool WriteTo(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t put = write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

bool CheckDistinctFiles(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs,
                        std::string* error) {
  std::vector<Identity> outputIds;
  for (const NamedFile& output : outputs) outputIds.push_back(IdentityOf(output.path));
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    if (outputs[k].path == "-") continue;
    for (std::size_t j = 0; j < k; ++j) {
      if (outputs[j].path != "-" && outputIds[j] == outputIds[k]) {
        *error = outputs[k].path + ": " + outputs[k].role + " is also " + outputs[j].role;
        return false;
      }
    }
    for (const NamedFile& input : inputs) {
      if (input.path != "-" && IdentityOf(input.path) == outputIds[k]) {
        *error = outputs[k].path + ": " + outputs[k].role + " is also " + input.role;
        return false;
      }
    }
  }
  return true;
}

bool WriteAllOrNothing(const std::vector<PendingOutput>& outputs, const std::string& tempDir,
                       std::string* error) {
  std::vector<std::string> temporaries;
  std::vector<bool> made;  // the temporary was made here (and is removed on failure)
  auto dropTemporaries = [&](std::size_t from) {
    for (std::size_t k = from; k < temporaries.size(); ++k) {
      if (made[k]) unlink(temporaries[k].c_str());
    }
  };
  for (const PendingOutput& output : outputs) {
    if (!output.written.empty()) {
      temporaries.push_back(output.written);
      made.push_back(false);
      continue;
    }
    std::string folder = tempDir.empty() ? FolderOf(output.path) : tempDir;
    std::string pattern = folder + "/." + LastPart(output.path) + ".XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) {
      *error = output.path + ": cannot write: " + std::strerror(errno);
      dropTemporaries(0);
      return false;
    }
    temporaries.push_back(pattern);
    made.push_back(true);
    // A new file gets the permissions a plain creation would give it.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    bool written = WriteTo(fd, output.text);
    int reason = errno;
    if (close(fd) != 0 && written) {
      written = false;
      reason = errno;
    }
    if (!written) {
      *error = output.path + ": cannot write: " + std::strerror(reason);
      dropTemporaries(0);
      return false;
    }
  }
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    const std::string& path = outputs[k].path;
    std::string aside;
    struct stat older;
    if (!tempDir.empty() && lstat(path.c_str(), &older) == 0 && S_ISREG(older.st_mode)) {
      aside = tempDir + "/.older-" + std::to_string(k);
      if (rename(path.c_str(), aside.c_str()) != 0) aside.clear();
    }
    if (rename(temporaries[k].c_str(), path.c_str()) != 0) {
      int reason = errno;
      if (!aside.empty()) rename(aside.c_str(), path.c_str());
      *error = path + ": cannot write: " + std::strerror(reason);
      // The outputs renamed before this one are whole; the rest stay untouched.
      dropTemporaries(k);
      return false;
    }
  }
  return true;
}

}  // namespace kesp_import
