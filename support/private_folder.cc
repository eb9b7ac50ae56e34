#include "support/private_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

namespace kesp_support {
namespace {

constexpr char kFolderStart[] = ".kesp-support-";
constexpr char kLockStart[] = ".kesp-support.lock-";
constexpr char kEnding[] = "-ending";
constexpr char kOwnerFile[] = "owner";

// The whole of a small file, or empty; never through a link.
std::string ReadSmallFile(int folderFd, const char* name) {
  int fd = openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0 && text.size() < 65536;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return text;
}

// The start time of a process (the 22nd field of /proc/PID/stat, in clock ticks since the
// boot), or empty when there is no such process.
std::string StartTimeOf(long pid) {
  std::string stat = ReadSmallFile(AT_FDCWD, ("/proc/" + std::to_string(pid) + "/stat").c_str());
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return "";
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int k = 3; k <= 22 && fields >> field; ++k) {
    if (k == 22) return field;
  }
  return "";
}

// Who made a private folder: a job of one host, one boot, one process.
struct Owner {
  std::string host, boot, start;
  long pid = 0;
};

bool OwnerOfThisProcess(Owner* owner) {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return false;
  owner->host = host;
  std::string boot = ReadSmallFile(AT_FDCWD, "/proc/sys/kernel/random/boot_id");
  owner->boot = boot.substr(0, boot.find('\n'));
  owner->pid = getpid();
  owner->start = StartTimeOf(owner->pid);
  return !owner->host.empty() && !owner->boot.empty() && !owner->start.empty();
}

// The owner file's line: "kesp-support PID START BOOT HOST".
std::string OwnerLine(const Owner& owner) {
  return "kesp-support " + std::to_string(owner.pid) + " " + owner.start + " " + owner.boot + " " +
         owner.host + "\n";
}

bool ParseOwnerLine(const std::string& text, Owner* owner) {
  std::istringstream line(text);
  std::string program, pid, end;
  if (!(line >> program >> pid >> owner->start >> owner->boot >> owner->host) || (line >> end)) {
    return false;
  }
  if (program != "kesp-support" || pid.empty() || pid.size() > 9 ||
      pid.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  owner->pid = std::stol(pid);
  return owner->pid > 0 && owner->start.find_first_not_of("0123456789") == std::string::npos;
}

// True when the job that wrote owner is gone for certain: of this host, and of an earlier boot
// or a process that no longer runs (a process of the same id that started at another time is
// another).
bool JobGone(const Owner& owner, const Owner& self) {
  if (owner.host != self.host) return false;
  if (owner.boot != self.boot) return true;
  return StartTimeOf(owner.pid) != owner.start;
}

// ".kesp-support-XXXXXX" as mkdtemp makes it, or with "-ending" after it.
bool IsPrivateFolderName(const std::string& name) {
  const std::size_t start = sizeof kFolderStart - 1;
  if (name.compare(0, start, kFolderStart) != 0) return false;
  std::string rest = name.substr(start);
  if (rest.size() == 6 + sizeof kEnding - 1 && rest.compare(6, std::string::npos, kEnding) == 0) {
    rest.resize(6);
  }
  if (rest.size() != 6) return false;
  for (char c : rest) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter) return false;
  }
  return true;
}

// Empties the folder (its files and links, never what a link names) and removes it. True
// when it is gone.
bool RemoveFolderAt(int parentFd, const std::string& name) {
  int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  if (DIR* dir = fdopendir(fd)) {
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
      std::string entryName = entry->d_name;
      if (entryName != "." && entryName != "..") names.push_back(entryName);
    }
    for (const std::string& entryName : names) {
      struct stat info;
      if (fstatat(fd, entryName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
          !S_ISDIR(info.st_mode)) {
        unlinkat(fd, entryName.c_str(), 0);
      }
    }
    closedir(dir);  // closes fd
  } else {
    close(fd);
  }
  return unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

// A stable name for the lock of prefix's last part (FNV-1a, 64 bits), so that the lock's
// file name has a fixed length whatever PREFIX's length.
std::string LockName(const std::string& prefix) {
  std::string name = prefix.substr(prefix.rfind('/') + 1);
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return kLockStart + std::string(hex);
}

}  // namespace

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool PrivateFolder::Make(const std::string& prefix, std::string* error) {
  std::lock_guard<std::mutex> lock(removing_);
  if (ended_) {
    *error = "ended by a signal";
    return false;
  }
  const std::string folder = FolderOf(prefix);
  std::string pattern = folder + "/" + kFolderStart + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    *error = prefix + ": cannot write the outputs: " + folder + ": " + std::strerror(errno);
    return false;
  }
  path_ = pattern;
  Owner self;
  if (OwnerOfThisProcess(&self)) {
    std::string line = OwnerLine(self);
    int fd = open((path_ + "/" + kOwnerFile).c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        unlinkat(AT_FDCWD, (path_ + "/" + kOwnerFile).c_str(), 0);
      }
      close(fd);
    }
  }
  if (!Lock(prefix, error)) return false;
  RemoveStaleFolders(folder, path_.substr(path_.rfind('/') + 1));
  return true;
}

bool PrivateFolder::Lock(const std::string& prefix, std::string* error) {
  const std::string path = FolderOf(prefix) + "/" + LockName(prefix);
  // A lock file removed by the job that held it, between this open and the lock, is not
  // the lock any more: opened again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      *error = prefix + ": cannot lock: " + path + ": " + std::strerror(errno);
      return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int reason = errno;
      close(fd);
      *error = reason == EWOULDBLOCK
                   ? prefix + ": in use as PREFIX by another kesp-support job"
                   : prefix + ": cannot lock: " + path + ": " + std::strerror(reason);
      return false;
    }
    struct stat held, named;
    if (fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      lockFd_ = fd;
      lockPath_ = path;
      return true;
    }
    close(fd);
  }
  *error = prefix + ": cannot lock: " + path + ": it keeps going away";
  return false;
}

void PrivateFolder::Unlock() {
  if (lockFd_ < 0) return;
  unlink(lockPath_.c_str());  // while it is held, so that no other job holds this file
  close(lockFd_);
  lockFd_ = -1;
  lockPath_.clear();
}

void PrivateFolder::Remove() {
  std::lock_guard<std::mutex> lock(removing_);
  if (!path_.empty()) {
    RemoveFolderAt(AT_FDCWD, path_);
    path_.clear();
  }
  Unlock();
}

void PrivateFolder::RemoveAtOnce() {
  std::lock_guard<std::mutex> lock(removing_);
  ended_ = true;
  if (!path_.empty()) {
    std::string gone = path_ + kEnding;
    const std::string& folder = rename(path_.c_str(), gone.c_str()) == 0 ? gone : path_;
    for (int attempt = 0; attempt < 100 && !RemoveFolderAt(AT_FDCWD, folder); ++attempt) {
      usleep(10000);
    }
    path_.clear();
  }
  Unlock();
}

void RemoveStaleFolders(const std::string& folder, const std::string& own) {
  Owner self;
  if (!OwnerOfThisProcess(&self)) return;  // no way to tell whose a folder is
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  const int folderFd = dirfd(dir);
  std::vector<std::string> folders, locks;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == own) continue;
    if (name.compare(0, sizeof kLockStart - 1, kLockStart) == 0) {
      locks.push_back(name);
    } else if (IsPrivateFolderName(name)) {
      folders.push_back(name);
    }
  }
  for (const std::string& name : folders) {
    struct stat info;
    if (fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
      continue;
    }
    int fd = openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    Owner owner;
    bool gone = ParseOwnerLine(ReadSmallFile(fd, kOwnerFile), &owner) && JobGone(owner, self);
    close(fd);
    if (gone) RemoveFolderAt(folderFd, name);
  }
  // A lock file that no job holds is left by a job that was killed outright. Taking it
  // first does no harm: a job that opened it meanwhile finds it removed and makes another.
  for (const std::string& name : locks) {
    int fd = openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0) {
      unlinkat(folderFd, name.c_str(), 0);
    }
    close(fd);
  }
  closedir(dir);
}

}  // namespace kesp_support
