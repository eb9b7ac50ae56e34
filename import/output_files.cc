#include "import/output_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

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

bool WriteTo(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t put = write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// The file at `from` written to fd a megabyte at a time; false with the reason in *reason.
bool CopyTo(int fd, const std::string& from, int* reason) {
  int source = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) {
    *reason = errno;
    return false;
  }
  std::string chunk(1u << 20, '\0');
  bool copied = true;
  for (;;) {
    ssize_t got = read(source, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *reason = errno;
      copied = false;
    }
    if (got <= 0) break;
    if (!WriteTo(fd, std::string_view(chunk.data(), static_cast<std::size_t>(got)))) {
      *reason = errno;
      copied = false;
      break;
    }
  }
  close(source);
  return copied;
}

// The output's text, or the whole file it was written to, written to fd.
bool PutOutput(int fd, const PendingOutput& output, int* reason) {
  if (!output.written.empty()) return CopyTo(fd, output.written, reason);
  if (WriteTo(fd, output.text)) return true;
  *reason = errno;
  return false;
}

// The descriptor of this process that a name stands for (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N and every other spelling of them), or -1.
int DescriptorOf(const std::string& path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  const std::string last = LastPart(path);
  if (last.empty() || last.size() > 9 ||
      last.find_first_not_of("0123456789") != std::string::npos) {
    return -1;
  }
  char* folder = realpath(FolderOf(path).c_str(), nullptr);
  if (folder == nullptr) return -1;
  const std::string real = folder;
  free(folder);
  const std::string own = "/proc/" + std::to_string(getpid());
  const bool descriptors =
      real == own + "/fd" || (real.rfind(own + "/task/", 0) == 0 && LastPart(real) == "fd");
  return descriptors ? std::stoi(last) : -1;
}

// Where an output goes.
struct Place {
  enum Kind { kFile, kInPlace, kDescriptor } kind = kFile;
  int descriptor = -1;     // kDescriptor: one of this process
  std::string target;      // kFile, kInPlace: the file itself, links followed
  bool direct = false;     // kFile: the name given is the file's own (no link followed)
  bool inTempDir = false;  // kFile: its temporary and the older file aside in the caller's folder
  std::string temporary;
  bool made = false;         // the temporary was made here (and is removed on failure)
  std::string aside;         // the older file's other name while the new one takes its place
  bool asideIsLink = false;  // a second link to the older file, which also keeps its name
  bool placed = false;
};

// Follows the links of an output's name to what it names: a descriptor of this process, a
// regular file or a free name (kFile), or a device, a FIFO or a socket (kInPlace). A folder is
// refused, as is anything lstat cannot look at; false with the reason in *reason.
bool FindPlace(const std::string& path, Place* place, int* reason) {
  std::string current = path;
  for (int hops = 0;; ++hops) {
    int descriptor = DescriptorOf(current);
    if (descriptor >= 0) {
      place->kind = Place::kDescriptor;
      place->descriptor = descriptor;
      if (fcntl(descriptor, F_GETFL) >= 0) return true;
      *reason = errno;
      return false;
    }
    struct stat info;
    if (lstat(current.c_str(), &info) != 0) {
      if (errno != ENOENT) {
        *reason = errno;
        return false;
      }
      place->target = current;  // a new file; a folder that is missing is found by mkstemp
      break;
    }
    if (!S_ISLNK(info.st_mode)) {
      place->target = current;
      if (S_ISDIR(info.st_mode)) {
        *reason = EISDIR;
        return false;
      }
      if (!S_ISREG(info.st_mode)) place->kind = Place::kInPlace;
      break;
    }
    if (hops == 40) {
      *reason = ELOOP;
      return false;
    }
    std::string link(static_cast<std::size_t>(info.st_size) + 256, '\0');
    ssize_t length = readlink(current.c_str(), link.data(), link.size());
    if (length < 0) {
      *reason = errno;
      return false;
    }
    link.resize(static_cast<std::size_t>(length));
    current = !link.empty() && link[0] == '/' ? link : FolderOf(current) + "/" + link;
  }
  place->direct = place->target == path;
  return true;
}

// A name beside target for the older file, given to it by a second link (so that target keeps
// its name until the new file takes it), or by a rename where the file system has no links.
bool SetAside(Place* place, int* reason) {
  std::string aside = FolderOf(place->target) + "/." + LastPart(place->target) + ".older-XXXXXX";
  int fd = mkstemp(aside.data());
  if (fd < 0) {
    *reason = errno;
    return false;
  }
  close(fd);
  unlink(aside.c_str());
  if (link(place->target.c_str(), aside.c_str()) == 0) {
    place->asideIsLink = true;
  } else if (rename(place->target.c_str(), aside.c_str()) != 0) {
    *reason = errno;
    return false;
  }
  place->aside = aside;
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
                       std::string* error, std::mutex* files) {
  std::vector<Place> places(outputs.size());
  int reason = 0;
  auto fail = [&](std::size_t k) {
    *error = outputs[k].path + ": cannot write: " + std::strerror(reason);
    for (const Place& place : places) {
      if (place.made && !place.placed) unlink(place.temporary.c_str());
    }
    return false;
  };

  // Every output's place is looked at before anything is written.
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    if (!FindPlace(outputs[k].path, &places[k], &reason)) return fail(k);
  }

  // Devices, FIFOs and descriptors written in place first, in order: an error there leaves
  // every file as it was. A FIFO waits here for its reader, with `files` free.
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    Place& place = places[k];
    if (place.kind == Place::kFile) continue;
    int fd = place.descriptor;
    if (place.kind == Place::kInPlace) {
      fd = open(place.target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) {
        reason = errno;
        return fail(k);
      }
    }
    bool written = PutOutput(fd, outputs[k], &reason);
    if (place.kind == Place::kInPlace && close(fd) != 0 && written) {
      written = false;
      reason = errno;
    }
    if (!written) return fail(k);
  }

  std::unique_lock<std::mutex> placing;
  if (files != nullptr) placing = std::unique_lock<std::mutex>(*files);

  // The files' temporaries, beside the file a link names, else in tempDir when there is one.
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    const PendingOutput& output = outputs[k];
    Place& place = places[k];
    if (place.kind != Place::kFile) continue;
    place.inTempDir = place.direct && !tempDir.empty();
    if (!output.written.empty() && place.direct) {
      place.temporary = output.written;
      continue;
    }
    std::string folder = place.inTempDir ? tempDir : FolderOf(place.target);
    std::string pattern = folder + "/." + LastPart(place.target) + ".XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) {
      reason = errno;
      return fail(k);
    }
    place.temporary = pattern;
    place.made = true;
    // A new file gets the permissions a plain creation would give it.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    bool written = PutOutput(fd, output, &reason);
    if (close(fd) != 0 && written) {
      written = false;
      reason = errno;
    }
    if (!written) return fail(k);
  }

  // The files renamed into place. Each older file is kept under another name until the last
  // rename is done, so that a failing rename can put back every file replaced before it.
  std::size_t lastFile = outputs.size();
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    if (places[k].kind == Place::kFile) lastFile = k;
  }
  auto putBack = [&](std::size_t failed) {
    for (std::size_t j = failed + 1; j-- > 0;) {
      Place& place = places[j];
      if (place.kind != Place::kFile) continue;
      if (!place.placed) {
        if (place.asideIsLink) {
          unlink(place.aside.c_str());
        } else if (!place.aside.empty()) {
          rename(place.aside.c_str(), place.target.c_str());
        }
      } else if (!place.aside.empty()) {
        rename(place.aside.c_str(), place.target.c_str());
      } else {
        unlink(place.target.c_str());  // the name was free
      }
    }
    return fail(failed);
  };
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    Place& place = places[k];
    if (place.kind != Place::kFile) continue;
    struct stat older;
    bool hasOlder = lstat(place.target.c_str(), &older) == 0 && S_ISREG(older.st_mode);
    if (hasOlder && place.inTempDir) {
      place.aside = tempDir + "/.older-" + std::to_string(k);
      if (rename(place.target.c_str(), place.aside.c_str()) != 0) {
        reason = errno;
        place.aside.clear();
        return putBack(k);
      }
    } else if (hasOlder && k != lastFile && !SetAside(&place, &reason)) {
      return putBack(k);
    }
    if (rename(place.temporary.c_str(), place.target.c_str()) != 0) {
      reason = errno;
      return putBack(k);
    }
    place.placed = true;
  }
  for (const Place& place : places) {
    if (!place.aside.empty() && !place.inTempDir) unlink(place.aside.c_str());
  }
  return true;
}

}  // namespace kesp_import
