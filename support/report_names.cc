#include "support/report_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kesp_support {
namespace {

// Bytes of the report looked at for its header's lines: kesp's header is a few hundred.
constexpr std::size_t kStartRead = 65536;
// The characters of a file name that a prompt of kesp's takes.
constexpr std::size_t kPromptTakes = 40;
// "N splits from the best tree BEST" is this much longer than "N splits from file SPLITS"
// with a split file named as long as BEST.
constexpr std::size_t kSplitsLineLonger =
    sizeof " splits from the best tree " - sizeof " splits from file ";

std::string OneLine(const std::string& name) {
  std::string shown;
  for (char c : name) {
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else {
      shown += c;
    }
  }
  return shown;
}

// A name of the given length: stem, as many '_' as it takes, ending; or the stem's first
// letter repeated when they do not fit. Tree files' names begin with 't', split files' with 's'
// and never as kesp's own store.tmp, so that the two are never the same or one of kesp's.
std::string NameOfLength(const std::string& stem, const std::string& ending, std::size_t length) {
  if (length < stem.size() + ending.size()) return std::string(length, stem[0]);
  return stem + std::string(length - stem.size() - ending.size(), '_') + ending;
}

// Whether the line (without its line end) is "DIGITS" + middle + file; *digits is where its
// digits end.
bool IsCountLine(std::string_view line, std::string_view middle, std::string_view file,
                 std::size_t* digits) {
  std::size_t k = 0;
  while (k < line.size() && line[k] >= '0' && line[k] <= '9') ++k;
  *digits = k;
  return k > 0 && line.substr(k) == std::string(middle) + std::string(file);
}

// The descriptor's bytes all written; false with errno set.
bool WriteAll(int fd, const char* text, std::size_t size) {
  while (size > 0) {
    ssize_t put = write(fd, text, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    text += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// The rest of in copied to out, by the kernel where it can; false with errno set.
bool CopyRest(int in, int out) {
  for (;;) {
    ssize_t moved = copy_file_range(in, nullptr, out, nullptr, 1u << 30, 0);
    if (moved == 0) return true;
    if (moved > 0) continue;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
    return false;
  }
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!WriteAll(out, buffer, static_cast<std::size_t>(got))) return false;
  }
}

// Up to kStartRead bytes from the start of fd; false with errno set.
bool ReadStart(int fd, std::string* start) {
  start->assign(kStartRead, '\0');
  std::size_t got = 0;
  while (got < start->size()) {
    ssize_t n = read(fd, start->data() + got, start->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  start->resize(got);
  return true;
}

// The named start written over the report's own (of the same length) where they differ.
bool WriteOver(const std::string& path, const std::string& start, const std::string& named) {
  std::size_t from = 0, to = named.size();
  while (from < to && start[from] == named[from]) ++from;
  while (to > from && start[to - 1] == named[to - 1]) --to;
  if (from == to) return true;
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool sound = true;
  for (std::size_t at = from; sound && at < to;) {
    ssize_t put = pwrite(fd, named.data() + at, to - at, static_cast<off_t>(at));
    if (put < 0 && errno == EINTR) continue;
    sound = put > 0;
    if (sound) at += static_cast<std::size_t>(put);
  }
  if (close(fd) != 0) sound = false;
  return sound;
}

// The named start, then the rest of the report after start, written to the new file to.
bool WriteCopy(int in, const std::string& to, const std::string& named) {
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) return false;
  bool sound = WriteAll(out, named.data(), named.size()) && CopyRest(in, out);
  const int reason = errno;
  if (close(out) != 0 && sound) return false;
  errno = reason;
  return sound;
}

}  // namespace

ReportNames NamesOfJob(const std::vector<std::string>& trees, const std::string& best) {
  ReportNames names{"trees.tre", "splits.txt", "", OneLine(best)};
  for (const std::string& file : trees) {
    names.trees += (names.trees.empty() ? "" : ", ") + OneLine(file);
  }
  // The lengths of kesp's two names together, for the named lines to take the room of kesp's.
  const std::size_t both = names.trees.size() + names.best.size() + kSplitsLineLonger;
  if (both <= 2 * kPromptTakes) {
    const std::size_t treeName =
        std::min(kPromptTakes, std::max<std::size_t>(1, both - names.kespSplits.size()));
    names.kespTrees = NameOfLength("trees", ".tre", treeName);
    names.kespSplits = NameOfLength("splits", ".txt", both - treeName);
  }
  return names;
}

std::string NamedStart(std::string_view start, const ReportNames& names) {
  std::string named;
  bool treesDone = false, splitsDone = false;
  std::size_t at = 0;
  while (at < start.size() && !(treesDone && splitsDone)) {
    const std::size_t end = start.find('\n', at);
    if (end == std::string_view::npos) break;
    std::string_view line = start.substr(at, end - at);
    const bool cr = !line.empty() && line.back() == '\r';
    if (cr) line.remove_suffix(1);
    if (line.substr(0, 4) == "*** ") break;
    std::size_t digits = 0;
    if (!treesDone && IsCountLine(line, " Trees input from ", names.kespTrees, &digits)) {
      named += std::string(line.substr(0, digits)) + " Trees input from " + names.trees;
      treesDone = true;
    } else if (!splitsDone && IsCountLine(line, " splits from file ", names.kespSplits, &digits)) {
      named += std::string(line.substr(0, digits)) + " splits from the best tree " + names.best;
      splitsDone = true;
    } else {
      named += line;
    }
    named += cr ? "\r\n" : "\n";
    at = end + 1;
  }
  named += start.substr(at);
  return named;
}

bool NameReport(const std::string& path, const std::string& copyPath, const ReportNames& names,
                std::string* named, std::string* error) {
  *named = path;
  int in = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info;
  if (in < 0 || fstat(in, &info) != 0) {
    *error = std::strerror(errno);
    if (in >= 0) close(in);
    return false;
  }
  bool sound = true;
  if (S_ISREG(info.st_mode)) {
    std::string start;
    sound = ReadStart(in, &start);
    if (sound) {
      const std::string namedStart = NamedStart(start, names);
      if (namedStart.size() == start.size()) {
        sound = WriteOver(path, start, namedStart);
      } else {
        sound = WriteCopy(in, copyPath, namedStart);
        if (sound) *named = copyPath;
      }
    }
    if (!sound) *error = std::strerror(errno);
  }
  close(in);
  return sound;
}

}  // namespace kesp_support
