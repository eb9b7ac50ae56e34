#include "support/figure_test_util.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace kesp_support::test {
namespace {

void Collect(xmlNodePtr node, const std::string& kind, std::vector<xmlNodePtr>* found) {
  for (xmlNodePtr child = node->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    if (Document::Attr(child, "class") == kind) found->push_back(child);
    Collect(child, kind, found);
  }
}

void CollectNamed(xmlNodePtr node, const std::string& element, std::vector<xmlNodePtr>* found) {
  for (xmlNodePtr child = node->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    if (element == reinterpret_cast<const char*>(child->name)) found->push_back(child);
    CollectNamed(child, element, found);
  }
}

}  // namespace

Document::Document(const std::string& svg)
    : doc_(xmlReadMemory(svg.data(), static_cast<int>(svg.size()), "figure.svg", nullptr,
                         XML_PARSE_NONET | XML_PARSE_NOBLANKS)) {}

Document::~Document() {
  xmlFreeDoc(doc_);
}

std::vector<xmlNodePtr> Document::OfClass(const std::string& kind, xmlNodePtr under) const {
  std::vector<xmlNodePtr> found;
  Collect(under ? under : Root(), kind, &found);
  return found;
}

std::vector<xmlNodePtr> Document::Named(const std::string& element) const {
  std::vector<xmlNodePtr> found;
  CollectNamed(Root(), element, &found);
  return found;
}

std::string Document::Attr(xmlNodePtr node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  std::string text = value ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}

double Document::Number(xmlNodePtr node, const char* name) {
  return std::strtod(Attr(node, name).c_str(), nullptr);
}

std::string Document::Content(xmlNodePtr node) {
  xmlChar* value = xmlNodeGetContent(node);
  std::string text = value ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}

std::map<std::string, SliceAngles> SlicesOf(const Document& doc, xmlNodePtr pie) {
  std::map<std::string, SliceAngles> slices;
  for (const char* kind : {"support", "conflict", "other"}) {
    const std::vector<xmlNodePtr> found = doc.OfClass(kind, pie);
    if (found.empty()) continue;
    EXPECT_EQ(found.size(), 1u) << kind;
    xmlNodePtr slice = found[0];
    if (std::string(reinterpret_cast<const char*>(slice->name)) == "circle") {
      slices[kind] = {0, 360};
      continue;
    }
    double cx, cy, x1, y1, rx, ry, rotation, x2, y2;
    int large, sweep;
    const std::string d = Document::Attr(slice, "d");
    const int read = std::sscanf(d.c_str(), "M %lf %lf L %lf %lf A %lf %lf %lf %d %d %lf %lf Z",
                                 &cx, &cy, &x1, &y1, &rx, &ry, &rotation, &large, &sweep, &x2, &y2);
    EXPECT_EQ(read, 11) << d;
    if (read != 11) continue;
    EXPECT_EQ(sweep, 1) << d;
    const auto angle = [&](double x, double y) {
      const double degrees = std::atan2(x - cx, cy - y) * 180 / M_PI;
      return degrees < 0 ? degrees + 360 : degrees;
    };
    const double from = angle(x1, y1);
    double span = angle(x2, y2) - from;
    if (span < 0) span += 360;
    if (span < 1e-6 && large == 1) span = 360;
    EXPECT_EQ(large, span > 180 ? 1 : 0) << d;
    slices[kind] = {from, span};
  }
  return slices;
}

std::vector<Tip> TipsOf(const Document& doc) {
  std::vector<Tip> tips;
  for (xmlNodePtr text : doc.OfClass("tip")) {
    tips.push_back({Document::Content(text), Document::Number(text, "x"),
                    Document::Number(text, "y"), Document::Number(text, "font-size")});
  }
  return tips;
}

bool ReadPng(const std::string& path, Picture* picture, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 8 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
    *error = "not a PNG";
    return false;
  }
  const auto word = [&](std::size_t at) {
    return (static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) << 24) |
           (static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
           (static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
           static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 3]));
  };
  std::string data;
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const std::size_t length = word(at);
    const std::string type = bytes.substr(at + 4, 4);
    if (at + 12 + length > bytes.size()) break;
    if (type == "IHDR") {
      picture->width = static_cast<int>(word(at + 8));
      picture->height = static_cast<int>(word(at + 12));
      picture->channels = bytes[at + 17] == 6 ? 4 : 3;
      if (bytes[at + 16] != 8 || (bytes[at + 17] != 2 && bytes[at + 17] != 6) ||
          bytes[at + 20] != 0) {
        *error = "not 8-bit RGB or RGBA without interlace";
        return false;
      }
    } else if (type == "IDAT") {
      data += bytes.substr(at + 8, length);
    }
    at += 12 + length;
  }
  const std::size_t channels = picture->channels;
  const std::size_t stride = static_cast<std::size_t>(picture->width) * channels;
  std::vector<unsigned char> raw((stride + 1) * static_cast<std::size_t>(picture->height));
  uLongf rawSize = raw.size();
  if (uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(data.data()), data.size()) !=
          Z_OK ||
      rawSize != raw.size()) {
    *error = "the image data does not inflate";
    return false;
  }
  picture->pixels.assign(stride * static_cast<std::size_t>(picture->height), 0);
  for (std::size_t row = 0; row < static_cast<std::size_t>(picture->height); ++row) {
    const unsigned char filter = raw[row * (stride + 1)];
    const unsigned char* in_row = &raw[row * (stride + 1) + 1];
    unsigned char* out = &picture->pixels[row * stride];
    const unsigned char* up = row > 0 ? &picture->pixels[(row - 1) * stride] : nullptr;
    for (std::size_t k = 0; k < stride; ++k) {
      const int a = k >= channels ? out[k - channels] : 0, b = up ? up[k] : 0,
                c = up && k >= channels ? up[k - channels] : 0;
      int predicted = 0;
      switch (filter) {
        case 0:
          predicted = 0;
          break;
        case 1:
          predicted = a;
          break;
        case 2:
          predicted = b;
          break;
        case 3:
          predicted = (a + b) / 2;
          break;
        case 4: {
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          predicted = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
          break;
        }
        default:
          *error = "unknown row filter";
          return false;
      }
      out[k] = static_cast<unsigned char>(in_row[k] + predicted);
    }
  }
  return true;
}

std::string RsvgConvert() {
  return KESP_RSVG_CONVERT;
}

bool DrawSvg(const std::string& svgPath, const std::string& pngPath, Picture* picture,
             std::string* error) {
  const std::string command = RsvgConvert() + " -o '" + pngPath + "' '" + svgPath + "'";
  if (std::system(command.c_str()) != 0) {
    *error = command + " failed";
    return false;
  }
  return ReadPng(pngPath, picture, error);
}

std::string InkAtEdge(const Picture& picture, int border, int* inked) {
  *inked = 0;
  std::string ink;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const unsigned char* p = picture.At(x, y);
      if (p[0] == 255 && p[1] == 255 && p[2] == 255) continue;
      const bool edge =
          x < border || y < border || x >= picture.width - border || y >= picture.height - border;
      if (!edge) {
        ++*inked;
      } else if (ink.empty()) {
        ink = "ink at " + std::to_string(x) + "," + std::to_string(y);
      }
    }
  }
  return ink;
}

}  // namespace kesp_support::test
