#include "import/tree_file_writer.h"

#include <cstddef>

namespace kesp_import {
namespace {

constexpr char kLineEnd[] = "\r\n";

// A name as the taxa comment shows it: control characters (which KESP could take for line
// ends or the end of the data) and brackets (which would end the comment early) become '_'.
std::string CommentName(const std::string& name) {
  std::string shown;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    shown.push_back(u < 32 || u == 127 || c == '[' || c == ']' ? '_' : c);
  }
  return shown;
}

}  // namespace

std::string DescribeTree(const TaxonNumbering& numbering, const SourceTree& tree) {
  std::string text;
  bool wrap = tree.shape.empty() || tree.shape.front() != ShapeOpen;
  if (wrap) text.push_back('(');
  bool needComma = false;  // the previous item was a leaf or a closed subtree
  for (int item : tree.shape) {
    if (item == ShapeClose) {
      text.push_back(')');
      needComma = true;
      continue;
    }
    if (needComma) text.push_back(',');
    if (item == ShapeOpen) {
      text.push_back('(');
      needComma = false;
    } else {
      std::size_t leaf = static_cast<std::size_t>(item);
      int number = leaf < tree.leafNames.size() ? NumberOf(numbering, tree.leafNames[leaf]) : 0;
      text += std::to_string(number);
      needComma = true;
    }
  }
  if (wrap) text.push_back(')');
  return text;
}

void TreeFileWriter::Begin(const TaxonNumbering& numbering) {
  std::string& text = *text_;
  text += "#NEXUS";
  text += kLineEnd;
  text += "begin trees;";
  text += kLineEnd;
  text += "[Taxa by number:";
  text += kLineEnd;
  for (std::size_t k = 0; k < numbering.names.size(); ++k) {
    text += "  " + std::to_string(k + 1) + "  " + CommentName(numbering.names[k]) + kLineEnd;
  }
  text += "]";
  text += kLineEnd;
}

void TreeFileWriter::StartReplicate() {
  std::string& text = *text_;
  text += "[Trees from ";
  text += jackknife_ ? "jackknife" : "bootstrap";
  text += " replicate #";
  text += std::to_string(++replicates_);
  text += "]";
  text += kLineEnd;
}

void TreeFileWriter::AddTree(const char* description, std::size_t size) {
  std::string& text = *text_;
  text += "tree T_";
  text += std::to_string(++trees_);
  text += " = [&U] ";
  text.append(description, size);
  text += ";";
  text += kLineEnd;
}

void TreeFileWriter::Finish() {
  *text_ += "end;";
  *text_ += kLineEnd;
}

std::string FormatTreeFile(const TaxonNumbering& numbering,
                           const std::vector<Replicate>& replicates, bool jackknife) {
  std::string text;
  TreeFileWriter writer(&text, jackknife);
  writer.Begin(numbering);
  // The file of a million trees is made in one piece, without a copy of any line.
  std::size_t size = text.size() + 16;
  for (const Replicate& replicate : replicates) {
    size += 48;
    for (const std::string& description : replicate) size += description.size() + 32;
  }
  text.reserve(size);
  for (const Replicate& replicate : replicates) {
    writer.StartReplicate();
    for (const std::string& description : replicate) {
      writer.AddTree(description.data(), description.size());
    }
  }
  writer.Finish();
  return text;
}

std::string FormatTaxaTable(const TaxonNumbering& numbering) {
  std::string text;
  for (std::size_t k = 0; k < numbering.names.size(); ++k) {
    text += std::to_string(k + 1) + "\t" + ShownName(numbering.names[k]) + "\n";
  }
  return text;
}

}  // namespace kesp_import
