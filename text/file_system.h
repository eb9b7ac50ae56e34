// The system under the TextFiles, and the POSIX file layer that is the real one: open, read,
// write, close and unlink with the failures converted to the status codes of io_status.h.
// Tests put a system that holds files in memory into the environment (environment.h).
#ifndef KESP_TEXT_FILE_SYSTEM_H_
#define KESP_TEXT_FILE_SYSTEM_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace kesp {

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Each returns 0 or a status code of io_status.h (already converted from errno).
  virtual int OpenForReading(const std::string& name, int& handle) = 0;
  virtual int CreateForWriting(const std::string& name, int& handle) = 0;
  // Read gives the number of bytes read (0 at the end) or -code.
  virtual long Read(int handle, char* buffer, std::size_t size) = 0;
  // Write gives 0 when all bytes were written, else a code (101 for a short write).
  virtual int Write(int handle, const char* data, std::size_t size) = 0;
  virtual int CloseHandle(int handle) = 0;
  virtual int Remove(const std::string& name) = 0;
  // Takes an advisory lock on the file, held until the process ends (LockFile, text_file.h).
  // A system that no other process shares (one in memory) has nothing to lock.
  virtual int Lock(const std::string& name) {
    (void)name;
    return 0;
  }
};

// The POSIX file system. It opens only plain files for reading (a directory, a pipe or a
// device is refused with 5) and refuses a named pipe or socket for writing; a name holding a
// NUL opens nothing.
FileSystem& PosixFileSystem();

// True when both names exist on the system and are one file (the same device and inode), as a
// link or another spelling of the path may make them. False for the empty name.
bool SameFile(const std::string& a, const std::string& b);

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that no file of the
// run is opened on the place of a standard stream (a closed standard output would otherwise
// receive the console and the ErrorStop line in "store.tmp"). Called first at start-up.
void OpenClosedStandardStreams();

// Converts an errno value of a failed system call to the code of the text-file layer:
// ENOENT 2 (3 when the name's directory does not exist), ENOTDIR 3, EMFILE/ENFILE 4,
// EACCES/EPERM/EISDIR/EROFS 5, ENOSPC/EDQUOT/EFBIG 101, anything else unchanged.
int IoCodeFromErrno(int error, std::string_view fileName);

// Writes every byte to descriptor fd, again after an interruption; gives 0, or the code of the
// failure (101 when the system takes none).
int WriteAll(int fd, const char* data, std::size_t size);

}  // namespace kesp

#endif  // KESP_TEXT_FILE_SYSTEM_H_
