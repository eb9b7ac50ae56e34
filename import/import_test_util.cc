#include "import/import_test_util.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string FixturePath(const std::string& name) {
  return std::string(KESP_IMPORT_TESTDATA) + "/" + name;
}

std::string Fixture(const std::string& name) {
  return ReadFile(FixturePath(name));
}

FifoReader::FifoReader(const std::string& path) {
  if (mkfifo(path.c_str(), 0600) != 0) return;
  // Opened without waiting, then made to wait for data once a writer (ours) holds it open.
  readEnd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (readEnd_ < 0) return;
  heldWriteEnd_ = open(path.c_str(), O_WRONLY);
  fcntl(readEnd_, F_SETFL, 0);
  reader_ = std::thread([this] {
    char buffer[65536];
    for (;;) {
      ssize_t got = read(readEnd_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      text_.append(buffer, static_cast<std::size_t>(got));
    }
  });
}

FifoReader::~FifoReader() {
  Finish();
}

std::string FifoReader::Finish() {
  if (heldWriteEnd_ >= 0) close(heldWriteEnd_);
  heldWriteEnd_ = -1;
  if (reader_.joinable()) reader_.join();
  if (readEnd_ >= 0) close(readEnd_);
  readEnd_ = -1;
  return text_;
}

}  // namespace kesp_import::test
