// Average-linkage order and the SVG picture.
#include "heatmap.h"

#include "numbers.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <ostream>

namespace {

// --- Clustering ------------------------------------------------------------------------------

// Clusters live in the slot of their lowest shape position; the matrix rows of merged-away
// slots are no longer read.
class AverageLinkage {
 public:
  explicit AverageLinkage(const DistanceMatrix& matrix)
      : n_(matrix.size()), distance_(static_cast<size_t>(n_) * n_), size_(n_, 1),
        active_(n_, 1), members_(n_) {
    for (int i = 0; i < n_; ++i) {
      members_[i] = {i};
      for (int j = 0; j < n_; ++j) d(i, j) = matrix.at(i, j);
    }
  }

  // Nearest-neighbour chains: follow nearest neighbours until two clusters are each other's
  // nearest, merge them, go on from the rest of the chain. Average linkage never brings a
  // merged cluster closer to a third than both parts were, so the chain stays valid.
  std::vector<int> leafOrder() {
    std::vector<int> chain;
    for (int remaining = n_; remaining > 1;) {
      if (chain.empty()) chain.push_back(firstActive());
      const int a = chain.back();
      const int previous = chain.size() >= 2 ? chain[chain.size() - 2] : -1;
      const int b = nearest(a, previous);
      if (b != previous) {
        chain.push_back(b);
        continue;
      }
      chain.resize(chain.size() - 2);
      merge(std::min(a, b), std::max(a, b));
      --remaining;
    }
    return members_[firstActive()];
  }

 private:
  double& d(int i, int j) { return distance_[static_cast<size_t>(i) * n_ + j]; }

  int firstActive() const {
    return static_cast<int>(std::find(active_.begin(), active_.end(), 1) - active_.begin());
  }

  // The previous cluster of the chain wins ties, which ends the chain; otherwise the lowest.
  int nearest(int a, int previous) {
    int best = previous;
    double bestDistance = previous >= 0 ? d(a, previous) : std::numeric_limits<double>::infinity();
    for (int k = 0; k < n_; ++k) {
      if (!active_[k] || k == a || !(d(a, k) < bestDistance)) continue;
      best = k;
      bestDistance = d(a, k);
    }
    return best;
  }

  // The cluster of `low` (the lower slot) comes first in the order.
  void merge(int low, int high) {
    const double total = size_[low] + size_[high];
    for (int k = 0; k < n_; ++k) {
      if (!active_[k] || k == low || k == high) continue;
      const double joined = (size_[low] * d(low, k) + size_[high] * d(high, k)) / total;
      d(low, k) = d(k, low) = joined;
    }
    members_[low].insert(members_[low].end(), members_[high].begin(), members_[high].end());
    members_[high].clear();
    size_[low] += size_[high];
    active_[high] = 0;
  }

  int n_;
  std::vector<double> distance_;
  std::vector<double> size_;
  std::vector<char> active_;
  std::vector<std::vector<int>> members_;
};

// --- Picture ---------------------------------------------------------------------------------

constexpr double kMargin = 10.0;
constexpr double kGridTarget = 560.0;  // the grid's side when cells need not be clamped
constexpr double kMinCell = 3.0;
constexpr double kMaxCell = 24.0;
constexpr double kMaxFont = 12.0;
constexpr double kMinFont = 3.0;
constexpr double kFontPerCell = 0.75;
constexpr double kCharWidth = 0.6;    // of the font size, an estimate for label room
constexpr double kLabelGap = 4.0;
constexpr double kBarGap = 20.0;
constexpr double kBarWidth = 14.0;
constexpr double kBarLabelRoom = 70.0;
constexpr double kCaptionRoom = 28.0;
constexpr double kBaselineShift = 0.35;  // of the font size: centres a label on its cell

struct Rgb {
  double r, g, b;
};

// Viridis, dark violet to yellow, at nine even stops.
constexpr std::array<Rgb, 9> kScale{{{68, 1, 84},
                                     {71, 45, 123},
                                     {59, 82, 139},
                                     {44, 114, 142},
                                     {33, 145, 140},
                                     {40, 174, 128},
                                     {94, 201, 98},
                                     {173, 220, 48},
                                     {253, 231, 37}}};

std::string hexColour(const Rgb& c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<int>(c.r + 0.5),
                static_cast<int>(c.g + 0.5), static_cast<int>(c.b + 0.5));
  return text;
}

// t from 0 to 1.
std::string colourAt(double t) {
  const double position = std::clamp(t, 0.0, 1.0) * (kScale.size() - 1);
  const size_t low = std::min(static_cast<size_t>(position), kScale.size() - 2);
  const double f = position - static_cast<double>(low);
  const Rgb& a = kScale[low];
  const Rgb& b = kScale[low + 1];
  return hexColour({a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f});
}

// Coordinates with at most two decimals.
std::string px(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

std::string xmlText(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string caption(const DistanceMatrix& matrix) {
  return "Varnholt distances of " + std::to_string(matrix.size()) + " shapes, delta " +
         formatExact(matrix.run.delta) + ", seed " + std::to_string(matrix.run.seed) +
         "; average-linkage order";
}

struct Layout {
  double cell, font, left, top, grid, width, height;
};

Layout layoutFor(const DistanceMatrix& matrix) {
  Layout l;
  const int n = matrix.size();
  l.cell = std::clamp(kGridTarget / n, kMinCell, kMaxCell);
  l.font = std::clamp(l.cell * kFontPerCell, kMinFont, kMaxFont);
  size_t longest = 0;
  for (const ShapeRecord& shape : matrix.run.shapes) longest = std::max(longest, shape.name.size());
  const double labelRoom = static_cast<double>(longest) * l.font * kCharWidth + kLabelGap;
  l.left = kMargin + labelRoom;
  l.top = kMargin + labelRoom;
  l.grid = l.cell * n;
  const double captionWidth = 2 * kMargin + static_cast<double>(caption(matrix).size()) *
                                                 kMaxFont * kCharWidth;
  l.width = std::max(l.left + l.grid + kBarGap + kBarWidth + kBarLabelRoom, captionWidth);
  l.height = l.top + l.grid + kCaptionRoom;
  return l;
}

double largestDistance(const DistanceMatrix& matrix) {
  double largest = 0.0;
  for (const PairResult& pair : matrix.pairs) largest = std::max(largest, pair.distance);
  return largest;
}

void writeLabels(std::ostream& out, const DistanceMatrix& matrix, const std::vector<int>& order,
                 const Layout& l) {
  out << "<g font-family=\"sans-serif\" font-size=\"" << px(l.font) << "\" fill=\"#222\">\n";
  for (size_t k = 0; k < order.size(); ++k) {
    const std::string name = xmlText(matrix.run.shapes[order[k]].name);
    const double centre = l.cell * (static_cast<double>(k) + 0.5);
    const std::string rowY = px(l.top + centre + l.font * kBaselineShift);
    out << "<text x=\"" << px(l.left - kLabelGap) << "\" y=\"" << rowY
        << "\" text-anchor=\"end\">" << name << "</text>\n";
    const std::string columnX = px(l.left + centre + l.font * kBaselineShift);
    const std::string columnY = px(l.top - kLabelGap);
    out << "<text x=\"" << columnX << "\" y=\"" << columnY << "\" transform=\"rotate(-90 "
        << columnX << " " << columnY << ")\">" << name << "</text>\n";
  }
  out << "</g>\n";
}

void writeCells(std::ostream& out, const DistanceMatrix& matrix, const std::vector<int>& order,
                const Layout& l, double largest) {
  out << "<g shape-rendering=\"crispEdges\">\n";
  for (size_t r = 0; r < order.size(); ++r) {
    for (size_t c = 0; c < order.size(); ++c) {
      const double value = matrix.at(order[r], order[c]);
      out << "<rect x=\"" << px(l.left + l.cell * static_cast<double>(c)) << "\" y=\""
          << px(l.top + l.cell * static_cast<double>(r)) << "\" width=\"" << px(l.cell)
          << "\" height=\"" << px(l.cell) << "\" fill=\""
          << colourAt(largest > 0 ? value / largest : 0.0) << "\"><title>"
          << xmlText(matrix.run.shapes[order[r]].name) << " / "
          << xmlText(matrix.run.shapes[order[c]].name) << ": " << formatExact(value)
          << "</title></rect>\n";
    }
  }
  out << "</g>\n";
}

void writeColourBar(std::ostream& out, const Layout& l, double largest) {
  out << "<defs><linearGradient id=\"scale\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">";
  for (size_t s = 0; s < kScale.size(); ++s)
    out << "<stop offset=\"" << px(static_cast<double>(s) / (kScale.size() - 1))
        << "\" stop-color=\"" << hexColour(kScale[s]) << "\"/>";
  out << "</linearGradient></defs>\n";
  const double x = l.left + l.grid + kBarGap;
  out << "<rect x=\"" << px(x) << "\" y=\"" << px(l.top) << "\" width=\"" << px(kBarWidth)
      << "\" height=\"" << px(l.grid) << "\" fill=\"url(#scale)\"/>\n";
  char top[32];
  std::snprintf(top, sizeof top, "%.3g", largest);
  const std::string labelX = px(x + kBarWidth + kLabelGap);
  out << "<g font-family=\"sans-serif\" font-size=\"" << px(kMaxFont) << "\" fill=\"#222\">"
      << "<text x=\"" << labelX << "\" y=\"" << px(l.top + kMaxFont * 0.8) << "\">" << top
      << "</text><text x=\"" << labelX << "\" y=\"" << px(l.top + l.grid) << "\">0</text></g>\n";
}

void writeCaption(std::ostream& out, const DistanceMatrix& matrix, const Layout& l) {
  out << "<text x=\"" << px(kMargin) << "\" y=\"" << px(l.top + l.grid + kCaptionRoom * 0.7)
      << "\" font-family=\"sans-serif\" font-size=\"" << px(kMaxFont) << "\" fill=\"#222\">"
      << xmlText(caption(matrix)) << "</text>\n";
}

}  // namespace

std::vector<int> averageLinkageOrder(const DistanceMatrix& matrix) {
  return AverageLinkage(matrix).leafOrder();
}

void writeHeatMapSvg(std::ostream& out, const DistanceMatrix& matrix) {
  const std::vector<int> order = averageLinkageOrder(matrix);
  const Layout l = layoutFor(matrix);
  const double largest = largestDistance(matrix);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << px(l.width) << "\" height=\""
      << px(l.height) << "\" viewBox=\"0 0 " << px(l.width) << " " << px(l.height) << "\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  writeCells(out, matrix, order, l, largest);
  writeLabels(out, matrix, order, l);
  writeColourBar(out, l, largest);
  writeCaption(out, matrix, l);
  out << "</svg>\n";
}
