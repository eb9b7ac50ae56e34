#include "import/import_test_util.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kesp_import::test {

std::vector<ParsedTree> NewickTrees(const std::string& text) {
  std::vector<ParsedTree> trees(1);
  std::vector<NameSet> open;
  std::size_t k = 0;
  auto readToken = [&]() {
    std::string token;
    if (k < text.size() && text[k] == '\'') {
      for (++k; k < text.size(); ++k) {
        if (text[k] == '\'' && k + 1 < text.size() && text[k + 1] == '\'') {
          token += '\'';
          ++k;
        } else if (text[k] == '\'') {
          ++k;
          break;
        } else {
          token += text[k];
        }
      }
      return token;
    }
    while (k < text.size() && std::string("(),:;[ \t\r\n").find(text[k]) == std::string::npos) {
      token += text[k++];
    }
    return token;
  };
  bool afterClose = false;
  while (k < text.size()) {
    char c = text[k];
    if (c == '[') {
      k = text.find(']', k) + 1;
    } else if (c == '(') {
      open.emplace_back();
      afterClose = false;
      ++k;
    } else if (c == ')') {
      NameSet cluster = open.back();
      open.pop_back();
      if (open.empty()) {
        trees.back().leaves = cluster;
      } else {
        trees.back().clusters.push_back(cluster);
        open.back().insert(cluster.begin(), cluster.end());
      }
      afterClose = true;
      ++k;
    } else if (c == ':') {
      ++k;
      while (k < text.size() && std::string("0123456789.eE+-").find(text[k]) != std::string::npos) {
        ++k;
      }
    } else if (c == ';') {
      trees.emplace_back();
      afterClose = false;
      ++k;
    } else if (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      afterClose = c == ',' ? false : afterClose;
      ++k;
    } else {
      std::string name = readToken();
      if (!afterClose) open.back().insert(name);  // a label behind ')' is a support value
    }
  }
  trees.pop_back();
  return trees;
}

bool HoldsSplit(const ParsedTree& tree, const NameSet& inside) {
  NameSet outside;
  for (const std::string& name : tree.leaves) {
    if (inside.count(name) == 0) outside.insert(name);
  }
  for (const NameSet& cluster : tree.clusters) {
    if (cluster == inside || cluster == outside) return true;
  }
  return false;
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kesp-import-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) std::abort();
  path_ = name.data();
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool FileExists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

std::string FixturePath(const std::string& name) {
  return std::string(KESP_IMPORT_TESTDATA) + "/" + name;
}

std::string Fixture(const std::string& name) {
  return ReadFile(FixturePath(name));
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input,
                         int timeoutSeconds) {
  ProcessResult result;
  int toChild[2], fromOut[2], fromErr[2];
  if (pipe(toChild) != 0 || pipe(fromOut) != 0 || pipe(fromErr) != 0) return result;
  pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    dup2(toChild[0], 0);
    dup2(fromOut[1], 1);
    dup2(fromErr[1], 2);
    for (int fd : {toChild[0], toChild[1], fromOut[0], fromOut[1], fromErr[0], fromErr[1]}) {
      close(fd);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(toChild[0]);
  close(fromOut[1]);
  close(fromErr[1]);
  signal(SIGPIPE, SIG_IGN);
  fcntl(toChild[1], F_SETFL, O_NONBLOCK);
  std::size_t sent = 0;
  int inFd = toChild[1];
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  }
  bool outOpen = true, errOpen = true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (outOpen || errOpen) {
    pollfd fds[3] = {{fromOut[0], POLLIN, 0}, {fromErr[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
    int ready = poll(fds, inFd >= 0 ? 3 : 2, 200);
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
    if (ready <= 0) continue;
    char buffer[4096];
    for (int k = 0; k < 2; ++k) {
      bool& open = k == 0 ? outOpen : errOpen;
      std::string& text = k == 0 ? result.out : result.err;
      if (open && (fds[k].revents & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t got = read(fds[k].fd, buffer, sizeof buffer);
        if (got > 0) {
          text.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
          open = false;
        }
      }
    }
    if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = write(inFd, input.data() + sent, input.size() - sent);
      if (put > 0) sent += static_cast<std::size_t>(put);
      if (put < 0 && errno != EAGAIN && errno != EINTR) sent = input.size();
      if (sent >= input.size()) {
        close(inFd);
        inFd = -1;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  close(fromOut[0]);
  close(fromErr[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace kesp_import::test
