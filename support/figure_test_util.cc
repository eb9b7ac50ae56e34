#include "support/figure_test_util.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/svg_text.h"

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

struct Box {
  double left, top, right, bottom;
};

bool Meet(const Box& a, const Box& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The box of a text: its estimated width, from above its capitals to below its descenders.
Box TextBox(xmlNodePtr text) {
  const double x = Document::Number(text, "x"), y = Document::Number(text, "y");
  const double size = Document::Number(text, "font-size");
  return {x, y - 0.75 * size, x + TextWidth(Document::Content(text), size), y + 0.22 * size};
}

struct Circle {
  double x, y, r;
};

double DistanceToBox(const Circle& c, const Box& box) {
  const double dx = std::max({box.left - c.x, 0.0, c.x - box.right});
  const double dy = std::max({box.top - c.y, 0.0, c.y - box.bottom});
  return std::hypot(dx, dy);
}

struct Segment {
  double x1, y1, x2, y2;
};

double DistanceToSegment(const Circle& c, const Segment& s) {
  const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
  const double length = dx * dx + dy * dy;
  double t = length > 0 ? ((c.x - s.x1) * dx + (c.y - s.y1) * dy) / length : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(s.x1 + t * dx - c.x, s.y1 + t * dy - c.y);
}

std::string At(const Circle& c) {
  return std::to_string(static_cast<int>(c.x)) + "," + std::to_string(static_cast<int>(c.y));
}

}  // namespace

std::vector<std::string> LayoutFaults(const Document& doc) {
  std::vector<std::string> faults;
  const double width = Document::Number(doc.Root(), "width");
  const double height = Document::Number(doc.Root(), "height");
  if (Document::Attr(doc.Root(), "viewBox") !=
      "0 0 " + Document::Attr(doc.Root(), "width") + " " + Document::Attr(doc.Root(), "height")) {
    faults.push_back("the viewBox is not the drawing's size");
  }
  for (xmlNodePtr text : doc.Named("text")) {
    const Box box = TextBox(text);
    if (box.left < 0 || box.top < 0 || box.right > width || box.bottom > height) {
      faults.push_back("text \"" + Document::Content(text) + "\" leaves the viewBox");
    }
  }
  const double halfStroke = 0.75;  // the branches' width is 1.5
  std::vector<Segment> lines;
  for (xmlNodePtr line : doc.Named("line")) {
    if (Document::Attr(line->parent, "class") != "branches") continue;
    lines.push_back({Document::Number(line, "x1"), Document::Number(line, "y1"),
                     Document::Number(line, "x2"), Document::Number(line, "y2")});
  }
  std::vector<Box> names;
  for (xmlNodePtr tip : doc.OfClass("tip")) names.push_back(TextBox(tip));
  std::vector<Circle> pies;
  std::vector<std::vector<Box>> figures;  // per pie: its text's box and its ground
  struct Leader {
    Box box;
    std::size_t pie;
  };
  std::vector<Leader> leaders;  // dotted lines from a pie to its branch
  for (xmlNodePtr pie : doc.OfClass("pie")) {
    const std::vector<xmlNodePtr> outline = doc.OfClass("outline", pie);
    if (outline.size() != 1) {
      faults.push_back("a pie without its outline");
      continue;
    }
    pies.push_back({Document::Number(outline[0], "cx"), Document::Number(outline[0], "cy"),
                    Document::Number(outline[0], "r")});
    for (xmlNodePtr leader : doc.OfClass("leader", pie)) {
      const double x1 = Document::Number(leader, "x1"), x2 = Document::Number(leader, "x2");
      const double y1 = Document::Number(leader, "y1"), y2 = Document::Number(leader, "y2");
      const double half = Document::Number(leader, "stroke-width") / 2;  // its ends are cut
      if (y1 != y2) faults.push_back("a leader that is not level");
      leaders.push_back(
          {{std::min(x1, x2), y1 - half, std::max(x1, x2), y1 + half}, pies.size() - 1});
    }
    figures.emplace_back();
    for (xmlNodePtr text : doc.OfClass("support-figure", pie)) {
      figures.back().push_back(TextBox(text));
      xmlNodePtr ground = xmlPreviousElementSibling(text);
      if (ground && std::string(reinterpret_cast<const char*>(ground->name)) == "rect") {
        const double x = Document::Number(ground, "x"), y = Document::Number(ground, "y");
        figures.back().push_back(
            {x, y, x + Document::Number(ground, "width"), y + Document::Number(ground, "height")});
      }
    }
  }
  const double near = 0.5;        // a line this near a pie's centre goes through it
  const double tolerance = 0.01;  // for the rounding of coordinates to thousandths
  for (std::size_t k = 0; k < pies.size(); ++k) {
    const Circle& pie = pies[k];
    // Its node's vertical line, when it stands at the node.
    std::vector<const Segment*> verticals;
    for (const Segment& line : lines) {
      if (line.x1 == line.x2 && DistanceToSegment(pie, line) < near) verticals.push_back(&line);
    }
    for (const Segment& line : lines) {
      const double distance = DistanceToSegment(pie, line);
      if (distance >= pie.r + halfStroke - tolerance || distance < near) continue;
      bool own = false;  // a branch into a child, starting on the node's vertical line
      if (line.y1 == line.y2 && std::abs(std::min(line.x1, line.x2) - pie.x) < near) {
        for (const Segment* vertical : verticals) {
          own = own || (std::min(vertical->y1, vertical->y2) <= line.y1 + tolerance &&
                        line.y1 - tolerance <= std::max(vertical->y1, vertical->y2));
        }
      }
      if (!own) faults.push_back("pie at " + At(pie) + " meets a branch");
    }
    for (const Box& name : names) {
      if (DistanceToBox(pie, name) < pie.r) faults.push_back("pie at " + At(pie) + " meets a name");
    }
    for (std::size_t j = 0; j < pies.size(); ++j) {
      if (j > k && std::hypot(pie.x - pies[j].x, pie.y - pies[j].y) < pie.r + pies[j].r) {
        faults.push_back("pies at " + At(pie) + " and " + At(pies[j]) + " meet");
      }
      if (j == k) continue;
      for (const Box& figure : figures[j]) {
        if (DistanceToBox(pie, figure) < pie.r) {
          faults.push_back("pie at " + At(pie) + " meets the figure of the pie at " + At(pies[j]));
        }
      }
    }
  }
  for (const Leader& leader : leaders) {
    const std::string what = "the leader of the pie at " + At(pies[leader.pie]);
    // Its far end points to the nearest vertical line past it, a few pixels on.
    const double y = (leader.box.top + leader.box.bottom) / 2;
    const bool rightward = pies[leader.pie].x < (leader.box.left + leader.box.right) / 2;
    double nearest = 1e9;
    for (const Segment& line : lines) {
      if (line.x1 != line.x2 || y < std::min(line.y1, line.y2) - halfStroke ||
          y > std::max(line.y1, line.y2) + halfStroke)
        continue;
      const double gap = rightward ? line.x1 - halfStroke - leader.box.right
                                   : leader.box.left - line.x1 - halfStroke;
      if (gap > -tolerance) nearest = std::min(nearest, gap);
    }
    if (nearest > 3) faults.push_back(what + " points to no branch");
    for (const Segment& line : lines) {
      const Box stroke{
          std::min(line.x1, line.x2) - halfStroke, std::min(line.y1, line.y2) - halfStroke,
          std::max(line.x1, line.x2) + halfStroke, std::max(line.y1, line.y2) + halfStroke};
      if (Meet(leader.box, stroke)) faults.push_back(what + " meets a branch");
    }
    for (const Box& name : names) {
      if (Meet(leader.box, name)) faults.push_back(what + " meets a name");
    }
    for (std::size_t j = 0; j < pies.size(); ++j) {
      if (j != leader.pie && DistanceToBox(pies[j], leader.box) < pies[j].r) {
        faults.push_back(what + " meets the pie at " + At(pies[j]));
      }
      for (const Box& figure : figures[j]) {
        if (Meet(leader.box, figure)) faults.push_back(what + " meets a figure");
      }
    }
  }
  for (std::size_t k = 0; k < figures.size(); ++k) {
    const std::string figure = "the figure of the pie at " + At(pies[k]);
    for (const Box& box : figures[k]) {
      for (const Segment& line : lines) {
        const Box stroke{
            std::min(line.x1, line.x2) - halfStroke, std::min(line.y1, line.y2) - halfStroke,
            std::max(line.x1, line.x2) + halfStroke, std::max(line.y1, line.y2) + halfStroke};
        if (Meet(box, stroke)) faults.push_back(figure + " meets a branch");
      }
      for (const Box& name : names) {
        if (Meet(box, name)) faults.push_back(figure + " meets a name");
      }
      for (std::size_t j = k + 1; j < figures.size(); ++j) {
        for (const Box& other : figures[j]) {
          if (Meet(box, other)) faults.push_back(figure + " meets another");
        }
      }
    }
  }
  return faults;
}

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
