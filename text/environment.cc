/*
 * Looks up the file system and clock at each call, with system defaults for null fields.
 */
#include "text/environment.h"

#include "text/file_system.h"

namespace kesp {

FileSystem& CurrentFileSystem() {
  return Env().fileSystem != nullptr ? *Env().fileSystem : PosixFileSystem();
}

std::time_t Now() {
  return Env().clock != nullptr ? Env().clock() : std::time(nullptr);
}

}  // namespace kesp
