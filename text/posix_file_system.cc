#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "text/file_system.h"
#include "text/io_status.h"

namespace kesp {
namespace {

class PosixSystem : public FileSystem {
 public:
  int OpenForReading(const std::string& name, int& handle) override {
    // No file's name holds a NUL: the system would open the file named by the text before it.
    if (name.find('\0') != std::string::npos) return IoFileNotFound;
    // Opened without waiting, so that a named pipe with no writer cannot block the run.
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return IoCodeFromErrno(errno, name);
    struct stat info;
    if (::fstat(fd, &info) != 0) {
      int code = IoCodeFromErrno(errno, name);
      ::close(fd);
      return code;
    }
    // Files are read from their start again and again: only a plain file can be. A directory,
    // a pipe or a device (one that gives data without end) is refused as access denied.
    if (!S_ISREG(info.st_mode)) {
      ::close(fd);
      return IoAccessDenied;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    handle = fd;
    return 0;
  }
  int CreateForWriting(const std::string& name, int& handle) override {
    if (name.find('\0') != std::string::npos) return IoPathNotFound;
    // A named pipe or a socket would block the opening until a reader comes: refused.
    struct stat info;
    if (::stat(name.c_str(), &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)))
      return IoAccessDenied;
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return IoCodeFromErrno(errno, name);
    handle = fd;
    return 0;
  }
  long Read(int handle, char* buffer, std::size_t size) override {
    for (;;) {
      ssize_t got = ::read(handle, buffer, size);
      if (got >= 0) return static_cast<long>(got);
      if (errno != EINTR) return -IoCodeFromErrno(errno, "");
    }
  }
  int Write(int handle, const char* data, std::size_t size) override {
    return WriteAll(handle, data, size);
  }
  int CloseHandle(int handle) override {
    if (::close(handle) != 0 && errno != EINTR) return IoCodeFromErrno(errno, "");
    return 0;
  }
  int Remove(const std::string& name) override {
    if (::unlink(name.c_str()) != 0) return IoCodeFromErrno(errno, name);
    return 0;
  }
  int Lock(const std::string& name) override {
    if (name.find('\0') != std::string::npos) return IoPathNotFound;
    if (lockHandle_ >= 0 && NamesFileOf(name, lockHandle_)) return 0;
    if (lockHandle_ >= 0) ::close(lockHandle_);
    lockHandle_ = -1;
    // A run that erases the file between our opening and our lock leaves us a lock on a file
    // no longer named so: then the file the name gives now is locked instead.
    for (int attempt = 0; attempt < 100; ++attempt) {
      int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (fd < 0) return IoCodeFromErrno(errno, name);
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EINTR) continue;
        // No locks on this file system: the run goes on unlocked, as it did before locks.
        return error == EWOULDBLOCK ? IoLocked : 0;
      }
      if (NamesFileOf(name, fd)) {
        lockHandle_ = fd;  // kept open, and so locked, until the process ends
        return 0;
      }
      ::close(fd);
    }
    return IoLocked;
  }

 private:
  // True when `name` is the file open on `fd`.
  static bool NamesFileOf(const std::string& name, int fd) {
    struct stat named;
    struct stat open;
    return ::stat(name.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
  }

  int lockHandle_ = -1;  // the open file that holds the lock
};

}  // namespace

FileSystem& PosixFileSystem() {
  static PosixSystem system;  // holds only the run's lock
  return system;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first;
  struct stat second;
  if (a.empty() || b.empty()) return false;
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void OpenClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is the closed one: /dev/null takes its place.
    int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

int WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t put = ::write(fd, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return IoCodeFromErrno(errno, "");
    }
    if (put == 0) return IoDiskWrite;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return 0;
}

int IoCodeFromErrno(int error, std::string_view fileName) {
  switch (error) {
    case ENOENT: {
      std::string name(fileName);
      std::size_t slash = name.find_last_of('/');
      if (slash == std::string::npos) return IoFileNotFound;
      std::string directory = slash == 0 ? std::string("/") : name.substr(0, slash);
      struct stat info;
      if (::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return IoFileNotFound;
      return IoPathNotFound;
    }
    case ENOTDIR:
      return IoPathNotFound;
    case EMFILE:
    case ENFILE:
      return IoTooManyFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return IoAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return IoDiskWrite;
    default:
      return error;
  }
}

}  // namespace kesp
