// Helpers of the figure's tests: the SVG read back with libxml2 (elements by class, pie
// slices by their geometry, tip names with their places) and a PNG drawn by rsvg-convert read
// back pixel by pixel.
#ifndef KESP_SUPPORT_FIGURE_TEST_UTIL_H_
#define KESP_SUPPORT_FIGURE_TEST_UTIL_H_

#include <libxml/tree.h>

#include <map>
#include <string>
#include <vector>

namespace kesp_support::test {

// The SVG as libxml2 reads it (no network, no DTD fetched).
class Document {
 public:
  explicit Document(const std::string& svg);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  bool Parsed() const { return doc_ != nullptr; }
  xmlNodePtr Root() const { return xmlDocGetRootElement(doc_); }
  // The elements below under (the root when null) whose class attribute is kind, in order.
  std::vector<xmlNodePtr> OfClass(const std::string& kind, xmlNodePtr under = nullptr) const;
  // The elements of the given name, in order.
  std::vector<xmlNodePtr> Named(const std::string& element) const;

  static std::string Attr(xmlNodePtr node, const char* name);  // empty when absent
  static double Number(xmlNodePtr node, const char* name);
  static std::string Content(xmlNodePtr node);  // the text inside, entities resolved

 private:
  xmlDocPtr doc_;
};

// The slices of a pie read back from their geometry: per class ("support", "conflict",
// "other") its start angle and its span, in degrees clockwise from the top. A path that does
// not have the form of a slice is a test failure.
struct SliceAngles {
  double from = 0, span = 0;
};
std::map<std::string, SliceAngles> SlicesOf(const Document& doc, xmlNodePtr pie);

// Tip names in the order they stand in the figure, with their places.
struct Tip {
  std::string name;
  double x, y, fontSize;
};
std::vector<Tip> TipsOf(const Document& doc);

// Every fault of the figure's layout, one line each ("pie at 120,88 meets a branch"), or none:
// a text whose box (its estimated width, from above its capitals to below its descenders)
// leaves the viewBox; a pie that meets a branch other than its own lines (those through its
// centre, and the branches that start inside it on the vertical line through its centre), a
// name, another pie or a support figure; a support figure (its text's box and its white
// ground) that meets a branch, a name, a pie other than its own or another figure.
std::vector<std::string> LayoutFaults(const Document& doc);

// The pixels of an 8-bit RGB or RGBA PNG as rsvg-convert writes it (no interlace).
struct Picture {
  int width = 0, height = 0;
  std::size_t channels = 0;  // 3 or 4
  std::vector<unsigned char> pixels;
  const unsigned char* At(int x, int y) const {
    return &pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                    static_cast<std::size_t>(x)) *
                   channels];
  }
};
bool ReadPng(const std::string& path, Picture* picture, std::string* error);

// The rsvg-convert of the build, or empty when it is not installed.
std::string RsvgConvert();

// Draws the SVG file to a PNG with rsvg-convert and reads it back. False with the reason.
bool DrawSvg(const std::string& svgPath, const std::string& pngPath, Picture* picture,
             std::string* error);

// Where a picture has ink within border pixels of its edge ("ink at 761,40"), or empty when
// all of that is white; *inked is set to the number of pixels inside that are not white.
std::string InkAtEdge(const Picture& picture, int border, int* inked);

}  // namespace kesp_support::test

#endif  // KESP_SUPPORT_FIGURE_TEST_UTIL_H_
