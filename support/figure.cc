#include "support/figure.h"

#include <algorithm>
#include <cmath>

#include "support/svg_text.h"

namespace kesp_support {
namespace {

// Sizes of the drawing, in pixels.
constexpr double Margin = 16;         // blank edge around everything
constexpr double TitleFontSize = 15;  // the title line above the tree
constexpr double TitleHeight = 26;    // room the title takes, its gap below included
constexpr double TipFontSize = 13;    // tip names
constexpr double RowHeight = 20;      // one row per taxon; at least the tip font size
constexpr double LabelGap = 5;        // from a tip to its name
constexpr double RootStub = 12;       // the short line that leads into the root
// One branch of a cladogram: a pie and its support figure fit before the vertical line of a
// child, which can pass level with the figure (in a caterpillar, the line into the next tip).
constexpr double StepWidth = 56;
constexpr double MinTreeWidth = 320;    // a phylogram is at least this wide
constexpr double MaxTreeWidth = 900;    // and at most this wide, whatever its depth
constexpr double PieRadius = 7;         // below half the least vertical gap of two inner nodes
constexpr double SupportFontSize = 10;  // the support figure beside a pie
constexpr double LegendFontSize = 12;
constexpr double LegendRow = 18;
constexpr double Swatch = 10;      // side of a legend's colour square
constexpr double LineWidth = 1.5;  // branches
constexpr double Pi = 3.14159265358979323846;

// Where every node stands, worked out once from the tree.
struct Layout {
  std::vector<int> preorder;  // nodes in writing order, the root first
  std::vector<int> parent;    // -1 for the root
  std::vector<int> tips;      // tips in row order
  std::vector<double> x, y;
  bool phylogram = false;
  double pixelsPerUnit = 0;  // horizontal scale of a phylogram
  double maxDepth = 0;       // longest path from the root, in branch length units
  double treeBottom = 0;     // below the last row
};

// Walks the tree from its root: every child index within the table, no node reached twice,
// every node reached, at least one tip, every branch index within the branch table.
bool WalkTree(const FigureInput& input, Layout* layout, std::string* error) {
  const std::vector<FigureNode>& nodes = input.tree.nodes;
  const int count = static_cast<int>(nodes.size());
  if (input.tree.root < 0 || input.tree.root >= count) {
    *error = "the figure's tree has no root node";
    return false;
  }
  layout->parent.assign(nodes.size(), -1);
  std::vector<bool> seen(nodes.size(), false);
  std::vector<int> stack{input.tree.root};
  seen[static_cast<std::size_t>(input.tree.root)] = true;
  while (!stack.empty()) {
    const int node = stack.back();
    stack.pop_back();
    layout->preorder.push_back(node);
    const FigureNode& here = nodes[static_cast<std::size_t>(node)];
    if (here.branch < -1 || here.branch >= static_cast<int>(input.branches.size())) {
      *error = "node " + std::to_string(node) + " of the figure's tree names branch " +
               std::to_string(here.branch) + " of " + std::to_string(input.branches.size());
      return false;
    }
    if (here.children.empty()) layout->tips.push_back(node);
    for (auto child = here.children.rbegin(); child != here.children.rend(); ++child) {
      if (*child < 0 || *child >= count || seen[static_cast<std::size_t>(*child)]) {
        *error = "node " + std::to_string(node) + " of the figure's tree has child " +
                 std::to_string(*child) + ", which is out of range or reached twice";
        return false;
      }
      seen[static_cast<std::size_t>(*child)] = true;
      layout->parent[static_cast<std::size_t>(*child)] = node;
      stack.push_back(*child);
    }
  }
  if (layout->preorder.size() != nodes.size()) {
    *error = "the figure's tree has nodes that its root does not reach";
    return false;
  }
  return true;
}

// Rows of the tips, heights of the inner nodes (midway between their first and last child),
// and the depth of every node: to scale or in steps.
void PlaceNodes(const FigureInput& input, double top, Layout* layout) {
  const std::vector<FigureNode>& nodes = input.tree.nodes;
  const std::size_t count = nodes.size();
  layout->x.assign(count, 0);
  layout->y.assign(count, 0);
  for (std::size_t row = 0; row < layout->tips.size(); ++row) {
    layout->y[static_cast<std::size_t>(layout->tips[row])] =
        top + (static_cast<double>(row) + 0.5) * RowHeight;
  }
  layout->treeBottom = top + static_cast<double>(layout->tips.size()) * RowHeight;

  // Steps from each node down to its farthest tip, children before parents.
  std::vector<int> steps(count, 0);
  for (auto at = layout->preorder.rbegin(); at != layout->preorder.rend(); ++at) {
    const FigureNode& node = nodes[static_cast<std::size_t>(*at)];
    if (node.children.empty()) continue;
    const auto first = static_cast<std::size_t>(node.children.front());
    const auto last = static_cast<std::size_t>(node.children.back());
    layout->y[static_cast<std::size_t>(*at)] = (layout->y[first] + layout->y[last]) / 2;
    for (int child : node.children) {
      steps[static_cast<std::size_t>(*at)] = std::max(steps[static_cast<std::size_t>(*at)],
                                                      steps[static_cast<std::size_t>(child)] + 1);
    }
  }
  const int rootSteps = steps[static_cast<std::size_t>(input.tree.root)];

  // Depths in branch length units, parents before children; a negative length counts as 0.
  std::vector<double> depth(count, 0);
  bool allLengths = true;
  for (int node : layout->preorder) {
    const int parent = layout->parent[static_cast<std::size_t>(node)];
    if (parent < 0) continue;
    const FigureNode& here = nodes[static_cast<std::size_t>(node)];
    if (!here.hasLength || !std::isfinite(here.length)) allLengths = false;
    const double length = here.hasLength && std::isfinite(here.length) ? here.length : 0;
    depth[static_cast<std::size_t>(node)] =
        depth[static_cast<std::size_t>(parent)] + std::max(0.0, length);
  }
  layout->maxDepth = *std::max_element(depth.begin(), depth.end());
  layout->phylogram = !input.cladogram && allLengths && layout->maxDepth > 0;

  const double left = Margin + RootStub;
  if (layout->phylogram) {
    const double width = std::clamp(StepWidth * std::max(rootSteps, 1), MinTreeWidth, MaxTreeWidth);
    layout->pixelsPerUnit = width / layout->maxDepth;
    for (std::size_t k = 0; k < count; ++k) layout->x[k] = left + depth[k] * layout->pixelsPerUnit;
  } else {
    for (std::size_t k = 0; k < count; ++k) {
      layout->x[k] = left + static_cast<double>(rootSteps - steps[k]) * StepWidth;
    }
  }
}

// A length for the scale bar: 1, 2 or 5 times a power of ten, about a quarter of the tree.
double ScaleBarLength(double maxDepth) {
  const double target = maxDepth / 4;
  const double power = std::pow(10.0, std::floor(std::log10(target)));
  if (5 * power <= target) return 5 * power;
  if (2 * power <= target) return 2 * power;
  return power;
}

std::string ScaleBarText(double length) {
  const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(length) + 1e-9)));
  return FixedText(length, decimals);
}

// The point at angle degrees clockwise from the top of a circle.
std::string PointOnCircle(double cx, double cy, double degrees) {
  const double radians = degrees * Pi / 180;
  return CoordText(cx + PieRadius * std::sin(radians)) + " " +
         CoordText(cy - PieRadius * std::cos(radians));
}

// One slice from angle `from` over `span` degrees; a whole circle when it takes all of it.
std::string Slice(const char* kind, const char* colour, double cx, double cy, double from,
                  double span) {
  if (span >= 360 - 1e-9) {
    return "<circle class=\"" + std::string(kind) + "\" cx=\"" + CoordText(cx) + "\" cy=\"" +
           CoordText(cy) + "\" r=\"" + CoordText(PieRadius) + "\" fill=\"" + colour + "\"/>\n";
  }
  return "<path class=\"" + std::string(kind) + "\" d=\"M " + CoordText(cx) + " " + CoordText(cy) +
         " L " + PointOnCircle(cx, cy, from) + " A " + CoordText(PieRadius) + " " +
         CoordText(PieRadius) + " 0 " + (span > 180 ? "1" : "0") + " 1 " +
         PointOnCircle(cx, cy, from + span) + " Z\" fill=\"" + colour + "\"/>\n";
}

// The conflicting clusters of a branch, strongest first; equal ones keep the report's order.
std::vector<const FigureConflict*> Strongest(const FigureBranch& branch) {
  std::vector<const FigureConflict*> order;
  for (const FigureConflict& conflict : branch.conflicts) order.push_back(&conflict);
  std::stable_sort(
      order.begin(), order.end(),
      [](const FigureConflict* a, const FigureConflict* b) { return a->percent > b->percent; });
  return order;
}

constexpr std::size_t HoverConflicts = 3;  // conflicting clusters a pie's hover text names

std::string HoverText(const FigureBranch& branch, Sampling sampling) {
  std::string text = "split " + std::to_string(branch.splitNumber) + ": " + ShareWord(sampling) +
                     " " + FixedText(branch.support, 2) + "%\n";
  const std::vector<const FigureConflict*> order = Strongest(branch);
  if (order.empty()) return text + "no conflicting cluster";
  const std::size_t total = order.size() + branch.unlisted;
  text += total == 1 ? "conflicting cluster (smaller side):"
                     : "strongest conflicting clusters (smaller side):";
  for (std::size_t k = 0; k < order.size() && k < HoverConflicts; ++k) {
    text += '\n';
    text += FixedText(order[k]->percent, 3);
    text += "% ";
    text += order[k]->smallerSide;
  }
  if (total > HoverConflicts) {
    text += "\n(" + std::to_string(total - HoverConflicts) + " more in the report)";
  }
  return text;
}

// The pie of one branch at the node (cx, cy): support from the top clockwise, then the
// strongest conflicting cluster, then the rest; the support figure on its right, level with
// it when aside, else a little higher.
std::string Pie(const FigureBranch& branch, Sampling sampling, double cx, double cy, bool aside) {
  const std::vector<const FigureConflict*> order = Strongest(branch);
  const double support = std::clamp(branch.support, 0.0, 100.0);
  // A branch and its conflicting cluster never stand in one tree, so the two shares add up
  // to at most 100 but for the rounding of the report's figures.
  const double conflict = order.empty() ? 0 : std::clamp(order[0]->percent, 0.0, 100.0 - support);
  const double other = 100.0 - support - conflict;
  std::string svg =
      "<g class=\"pie\">\n<title>" + EscapeXml(HoverText(branch, sampling)) + "</title>\n";
  if (support > 0) svg += Slice("support", SupportColour, cx, cy, 0, support * 3.6);
  if (conflict > 0) svg += Slice("conflict", ConflictColour, cx, cy, support * 3.6, conflict * 3.6);
  if (other > 1e-9) {
    svg += Slice("other", OtherColour, cx, cy, (support + conflict) * 3.6, other * 3.6);
  }
  svg += "<circle class=\"outline\" cx=\"" + CoordText(cx) + "\" cy=\"" + CoordText(cy) +
         "\" r=\"" + CoordText(PieRadius) +
         "\" fill=\"none\" stroke=\"#333333\" "
         "stroke-width=\"0.6\"/>\n";
  // The figure stands right of the pie, between the branches into the node's first and last
  // child (which are a row apart at least); where the branch into a middle child passes there,
  // it stands just above that branch. A white ground keeps it legible where a line passes.
  const std::string figure = FixedText(branch.support, 2);
  const double width = TextWidth(figure, SupportFontSize);
  const double x = cx + PieRadius + 2;
  const double baseline = aside ? cy + SupportFontSize * 0.36 : cy - 3;
  svg += "<rect x=\"" + CoordText(x - 1) + "\" y=\"" +
         CoordText(baseline - SupportFontSize * 0.86) + "\" width=\"" + CoordText(width + 2) +
         "\" height=\"" + CoordText(SupportFontSize) + "\" fill=\"#FFFFFF\"/>\n";
  svg += "<text class=\"support-figure\" x=\"" + CoordText(x) + "\" y=\"" + CoordText(baseline) +
         "\" font-size=\"" + CoordText(SupportFontSize) + "\">" + figure + "</text>\n</g>\n";
  return svg;
}

std::string Line(double x1, double y1, double x2, double y2) {
  return "<line x1=\"" + CoordText(x1) + "\" y1=\"" + CoordText(y1) + "\" x2=\"" + CoordText(x2) +
         "\" y2=\"" + CoordText(y2) + "\"/>\n";
}

std::string TextAt(const char* kind, double x, double y, double size, const std::string& text) {
  return "<text class=\"" + std::string(kind) + "\" x=\"" + CoordText(x) + "\" y=\"" +
         CoordText(y) + "\" font-size=\"" + CoordText(size) + "\">" + EscapeXml(text) + "</text>\n";
}

// The words with their first letter a capital: "Posterior probability".
std::string Capitalised(const char* words) {
  std::string text = words;
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

std::string DataLine(const FigureData& data) {
  return std::to_string(data.treeCount) + (data.treeCount == 1 ? " tree in " : " trees in ") +
         std::to_string(data.replicateCount) + " " + SampleName(data.sampling) +
         (data.replicateCount == 1 ? "" : "s") + "; trees and splits " +
         (data.rooted ? "rooted" : "unrooted");
}

// Every figure of every branch a percentage.
bool CheckFigures(const std::vector<FigureBranch>& branches, std::string* error) {
  const auto percentage = [](double value) { return value >= 0 && value <= 100; };
  for (const FigureBranch& branch : branches) {
    bool sound = percentage(branch.support);
    for (const FigureConflict& conflict : branch.conflicts)
      sound = sound && percentage(conflict.percent);
    if (!sound) {
      *error =
          "split " + std::to_string(branch.splitNumber) + " has a figure that is no percentage";
      return false;
    }
  }
  return true;
}

// The tree: the stub into the root, then per inner node its vertical line and the
// horizontal branch into each child.
std::string DrawBranches(const FigureInput& input, const Layout& layout) {
  const std::vector<FigureNode>& nodes = input.tree.nodes;
  std::string tree = "<g class=\"branches\" stroke=\"#000000\" stroke-width=\"" +
                     CoordText(LineWidth) + "\" stroke-linecap=\"square\" fill=\"none\">\n";
  const auto root = static_cast<std::size_t>(input.tree.root);
  tree += Line(layout.x[root] - RootStub, layout.y[root], layout.x[root], layout.y[root]);
  for (int node : layout.preorder) {
    const FigureNode& here = nodes[static_cast<std::size_t>(node)];
    if (here.children.empty()) continue;
    const double x = layout.x[static_cast<std::size_t>(node)];
    tree += Line(x, layout.y[static_cast<std::size_t>(here.children.front())], x,
                 layout.y[static_cast<std::size_t>(here.children.back())]);
    for (int child : here.children) {
      const auto c = static_cast<std::size_t>(child);
      tree += Line(x, layout.y[c], layout.x[c], layout.y[c]);
    }
  }
  tree += "</g>\n";
  return tree;
}

// Pies, one per branch, at the first node that names it.
std::string DrawPies(const FigureInput& input, const Layout& layout) {
  const std::vector<FigureNode>& nodes = input.tree.nodes;
  std::string pies = "<g class=\"pies\" font-size=\"" + CoordText(SupportFontSize) + "\">\n";
  std::vector<bool> drawn(input.branches.size(), false);
  for (int node : layout.preorder) {
    const int branch = nodes[static_cast<std::size_t>(node)].branch;
    if (branch < 0 || drawn[static_cast<std::size_t>(branch)]) continue;
    drawn[static_cast<std::size_t>(branch)] = true;
    const double y = layout.y[static_cast<std::size_t>(node)];
    bool aside = true;  // no branch into a child passes right of the pie
    for (int child : nodes[static_cast<std::size_t>(node)].children) {
      aside = aside && std::abs(layout.y[static_cast<std::size_t>(child)] - y) >= SupportFontSize;
    }
    pies += Pie(input.branches[static_cast<std::size_t>(branch)], input.data.sampling,
                layout.x[static_cast<std::size_t>(node)], y, aside);
  }
  pies += "</g>\n";
  return pies;
}

// Tip names, one per row, a third of the font size below the row's middle so that they
// stand centred on their branch. *right is moved out past the longest.
std::string DrawTips(const FigureInput& input, const Layout& layout, double* right) {
  const std::vector<FigureNode>& nodes = input.tree.nodes;
  std::string tips = "<g class=\"tips\">\n";
  for (int tip : layout.tips) {
    const auto t = static_cast<std::size_t>(tip);
    const std::string& name = nodes[t].name;
    const double x = layout.x[t] + LabelGap;
    tips += TextAt("tip", x, layout.y[t] + TipFontSize / 3, TipFontSize, name);
    *right = std::max(*right, x + TextWidth(name, TipFontSize));
  }
  tips += "</g>\n";
  return tips;
}

// The scale bar on the row at y, or a note that lengths are not drawn. *right is moved out
// past its end.
std::string DrawScale(const Layout& layout, double y, double* right) {
  const double left = Margin;
  std::string scale;
  if (layout.phylogram) {
    const double length = ScaleBarLength(layout.maxDepth);
    const double end = left + length * layout.pixelsPerUnit;
    scale += "<g class=\"scale-bar\" stroke=\"#000000\" stroke-width=\"" + CoordText(LineWidth) +
             "\">\n" + Line(left, y, end, y) + Line(left, y - 4, left, y + 4) +
             Line(end, y - 4, end, y + 4) + "</g>\n";
    scale += TextAt("scale-figure", end + 6, y + LegendFontSize / 3, LegendFontSize,
                    ScaleBarText(length) + " (branch length)");
    *right = std::max(
        *right, end + 6 + TextWidth(ScaleBarText(length) + " (branch length)", LegendFontSize));
  } else {
    const std::string note = "cladogram: branch lengths not drawn";
    scale += TextAt("scale-figure", left, y + LegendFontSize / 3, LegendFontSize, note);
    *right = std::max(*right, left + TextWidth(note, LegendFontSize));
  }
  return scale;
}

// Below the tree: the scale bar or a note that lengths are not drawn, then the legend. *right
// is moved out past its longest line, *bottom is the row after its last.
std::string DrawLegend(const FigureInput& input, const Layout& layout, double* right,
                       double* bottom) {
  std::string legend = "<g class=\"legend\">\n";
  double y = layout.treeBottom + LegendRow;
  const double left = Margin;
  legend += DrawScale(layout, y, right);
  y += LegendRow * 1.5;
  struct Key {
    const char* colour;
    std::string text;
  };
  const Sampling sampling = input.data.sampling;
  const Key keys[] = {
      {SupportColour, std::string(ShareWord(sampling)) + ": " + SamplesWord(sampling) +
                          " that hold the branch (the figure beside each pie, %)"},
      {ConflictColour, std::string(SamplesWord(sampling)) +
                           " that hold the strongest conflicting cluster of the branch"},
      {OtherColour, "other conflicting clusters or unresolved"},
  };
  for (const Key& key : keys) {
    legend += "<rect x=\"" + CoordText(left) + "\" y=\"" + CoordText(y - Swatch / 2) +
              "\" width=\"" + CoordText(Swatch) + "\" height=\"" + CoordText(Swatch) +
              "\" fill=\"" + key.colour + "\" stroke=\"#333333\" stroke-width=\"0.6\"/>\n";
    legend += TextAt("key", left + Swatch + 6, y + LegendFontSize / 3, LegendFontSize, key.text);
    *right = std::max(*right, left + Swatch + 6 + TextWidth(key.text, LegendFontSize));
    y += LegendRow;
  }
  const std::string data = DataLine(input.data);
  legend += TextAt("data", left, y + LegendFontSize / 3, LegendFontSize, data);
  *right = std::max(*right, left + TextWidth(data, LegendFontSize));
  y += LegendRow;
  legend += "</g>\n";
  *bottom = y;
  return legend;
}

}  // namespace

bool DrawFigure(const FigureInput& input, std::string* svg, std::string* error) {
  Layout layout;
  if (!WalkTree(input, &layout, error) || !CheckFigures(input.branches, error)) return false;
  if (layout.tips.empty()) {
    *error = "the figure's tree has no tip";
    return false;
  }
  const bool titled = !input.data.title.empty();
  const double top = Margin + (titled ? TitleHeight : 0);
  PlaceNodes(input, top, &layout);

  const std::string tree = DrawBranches(input, layout);
  const std::string pies = DrawPies(input, layout);
  double right = 0;
  const std::string tips = DrawTips(input, layout, &right);
  double y = 0;
  const std::string legend = DrawLegend(input, layout, &right, &y);
  std::string title;
  if (titled) {
    title = TextAt("title", Margin, Margin + TitleFontSize, TitleFontSize, input.data.title);
    right = std::max(right, Margin + TextWidth(input.data.title, TitleFontSize));
  }

  const std::string width = CoordText(std::ceil(right + Margin));
  const std::string height = CoordText(std::ceil(y - LegendRow / 2 + Margin));
  *svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
      "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
      "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
      width + "\" height=\"" + height + "\" viewBox=\"0 0 " + width + " " + height + "\">\n";
  *svg += "<title>" +
          EscapeXml(Capitalised(ShareWord(input.data.sampling)) + " of the branches of " +
                    (titled ? input.data.title : std::string("the best tree"))) +
          "</title>\n";
  *svg += "<rect x=\"0\" y=\"0\" width=\"" + width + "\" height=\"" + height +
          "\" fill=\"#FFFFFF\"/>\n";
  *svg += "<g font-family=\"sans-serif\" fill=\"#000000\">\n" + title + tree + pies + tips +
          legend + "</g>\n</svg>\n";
  return true;
}

}  // namespace kesp_support
