// Average-linkage order and the SVG picture.
#include "heatmap.h"

#include "varnholt/cache/numbers.h"
#include "svg_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>

using namespace varnholt;

namespace {

// --- Clustering ------------------------------------------------------------------------------

// Clusters live in the slot of their lowest shape position; the matrix rows of merged-away
// slots are no longer read.
class AverageLinkage {
 public:
  // Copies the matrix into a working n by n table that merge() overwrites, so the caller's matrix
  // is left alone. Each shape starts as an active cluster of size 1 in its own slot, standing for
  // its own tree node. The initialiser list needs n_ to stay the first member declared, because
  // the other members are sized from it.
  explicit AverageLinkage(const DistanceMatrix& matrix)
      : n_(matrix.size()), distance_(static_cast<size_t>(n_) * n_), size_(n_, 1),
        active_(n_, 1), members_(n_), node_(n_) {
    for (int i = 0; i < n_; ++i) {
      members_[i] = {i};
      node_[i] = i;
      for (int j = 0; j < n_; ++j) d(i, j) = matrix.at(i, j);
    }
  }

  // Nearest-neighbour chains: follow nearest neighbours until two clusters are each other's
  // nearest, merge them, go on from the rest of the chain. Average linkage never brings a
  // merged cluster closer to a third than both parts were, so the chain stays valid.
  Dendrogram tree() {
    // Each entry is followed by its nearest neighbour. An entry is added only when it is strictly
    // closer than the one before, so the distances along the chain fall and it cannot run in a
    // circle.
    std::vector<int> chain;
    // A pass either lengthens the chain or merges two clusters. It takes n_ - 1 merges to leave
    // one cluster, and a single shape skips the loop.
    for (int remaining = n_; remaining > 1;) {
      if (chain.empty()) chain.push_back(firstActive());
      const int a = chain.back();
      const int previous = chain.size() >= 2 ? chain[chain.size() - 2] : -1;
      const int b = nearest(a, previous);
      // Getting the previous entry back means that the last two clusters are each other's nearest.
      // With one entry in the chain, previous is -1 and no slot can equal it, so the chain grows.
      if (b != previous) {
        chain.push_back(b);
        continue;
      }
      // The entries before the merged pair stay. With d(0,1) = 4, d(0,2) = 5 and d(1,2) = 1 the
      // chain grows to 0, 1, 2; slots 1 and 2 merge at height 1, the chain is back to 0, and its
      // distance to the new cluster is (4 + 5) / 2 = 4.5, the height of the second merge.
      chain.resize(chain.size() - 2);
      // Passing the smaller slot first keeps a cluster in the slot of its lowest shape position.
      merge(std::min(a, b), std::max(a, b));
      --remaining;
    }
    // The surviving slot's member list is the leaf order. The merges stand in the order in which
    // they were made, so a node's parts come before the node itself, which writeDendrogram relies
    // on.
    return {members_[firstActive()], merges_};
  }

 private:
  // The cast comes before the product so that the index is computed in size_t and not in int.
  double& d(int i, int j) { return distance_[static_cast<size_t>(i) * n_ + j]; }

  // A merge retires the higher slot, so with at least one shape this finds slot 0.
  int firstActive() const {
    return static_cast<int>(std::find(active_.begin(), active_.end(), 1) - active_.begin());
  }

  // The previous cluster of the chain wins ties, which ends the chain; otherwise the lowest.
  int nearest(int a, int previous) {
    int best = previous;
    double bestDistance = previous >= 0 ? d(a, previous) : std::numeric_limits<double>::infinity();
    for (int k = 0; k < n_; ++k) {
      // The strict comparison makes ties keep the earlier choice: first the previous cluster, then
      // the lowest slot.
      if (!active_[k] || k == a || !(d(a, k) < bestDistance)) continue;
      best = k;
      bestDistance = d(a, k);
    }
    return best;
  }

  // The cluster of `low` (the lower slot) comes first in the order.
  void merge(int low, int high) {
    // The two node numbers have to be recorded before the next statement gives the low slot its
    // new one.
    merges_.push_back({node_[low], node_[high], d(low, high)});
    // Merge m becomes node n_ + m. The list already holds this merge, hence the -1: with 4 shapes
    // the first merge is node 4.
    node_[low] = n_ + static_cast<int>(merges_.size()) - 1;
    const double total = size_[low] + size_[high];
    for (int k = 0; k < n_; ++k) {
      if (!active_[k] || k == low || k == high) continue;
      // Weighting by cluster size keeps the entry equal to the mean over all pairs of shapes
      // between the two clusters. Sizes 2 and 1 at distances 3 and 6 give (2 * 3 + 1 * 6) / 3 = 4.
      const double joined = (size_[low] * d(low, k) + size_[high] * d(high, k)) / total;
      // Both halves are written because nearest() reads the row of whichever cluster ends the
      // chain.
      d(low, k) = d(k, low) = joined;
    }
    members_[low].insert(members_[low].end(), members_[high].begin(), members_[high].end());
    members_[high].clear();
    // The size may change only after the loop above, which needs the old sizes as weights.
    size_[low] += size_[high];
    active_[high] = 0;
  }

  int n_;
  std::vector<double> distance_;
  // Held as doubles because the sizes serve as weights in the averages.
  std::vector<double> size_;
  std::vector<char> active_;
  std::vector<std::vector<int>> members_;
  std::vector<int> node_;  // the tree node of each slot's cluster
  std::vector<Merge> merges_;
};

// --- Picture ---------------------------------------------------------------------------------

constexpr double kMargin = 10.0;
constexpr double kGridTarget = 560.0;  // the grid's side when cells need not be clamped
constexpr double kMinCell = 3.0;
constexpr double kMaxCell = 24.0;
constexpr double kMaxFont = 12.0;
constexpr double kMinFont = 3.0;
// The font reaches kMaxFont at a cell of 16 and kMinFont at a cell of 4.
constexpr double kFontPerCell = 0.75;
constexpr double kCharWidth = 0.6;    // of the font size, an estimate for label room
constexpr double kLabelGap = 4.0;
constexpr double kDendrogramGap = 6.0;
constexpr double kDendrogramWidth = 90.0;
constexpr double kBarGap = 20.0;
constexpr int kWantedTicks = 5;
constexpr double kTickLength = 4.0;
constexpr double kFenceFactor = 1.5;  // Tukey's fences: 1.5 interquartile ranges
constexpr double kBarWidth = 14.0;
constexpr double kBarLabelRoom = 70.0;
constexpr double kCaptionRoom = 28.0;
constexpr double kBaselineShift = 0.35;  // of the font size: centres a label on its cell

// Channels run from 0 to 255 and stay fractional while colourAt interpolates; hexColour rounds
// them.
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

// Adding 0.5 and truncating rounds to nearest for channels that are not negative. The buffer fits
// "#", six digits and the terminator, so channels must not exceed 255.
std::string hexColour(const Rgb& c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<int>(c.r + 0.5),
                static_cast<int>(c.g + 0.5), static_cast<int>(c.b + 0.5));
  return text;
}

// t from 0 to 1.
std::string colourAt(double t) {
  // With nine stops the position runs from 0 to 8. For t = 0.3 it is 2.4, so the colour lies 0.4
  // of the way from stop 2 to stop 3, which gives #355f8c. Clamping sends values above the scale's
  // top to the last stop.
  const double position = std::clamp(t, 0.0, 1.0) * (kScale.size() - 1);
  // The cap at the last stop but one keeps low + 1 inside the table: t = 1 gives low = 7 and f =
  // 1, which is exactly the last colour.
  const size_t low = std::min(static_cast<size_t>(position), kScale.size() - 2);
  const double f = position - static_cast<double>(low);
  const Rgb& a = kScale[low];
  const Rgb& b = kScale[low + 1];
  return hexColour({a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f});
}

std::string px(double value) { return svgNumber(value); }

// layoutFor measures this text and writeCaption prints it, so building it in one place keeps the
// picture wide enough for what is drawn.
std::string caption(const DistanceMatrix& matrix) {
  return "Varnholt distances of " + std::to_string(matrix.size()) + " shapes, delta " +
         formatExact(matrix.run.delta) + ", seed " + std::to_string(matrix.run.seed) +
         "; average-linkage order";
}

// The measurements that the drawing functions share, in SVG units: `left` and `top` are the grid's
// upper left corner, `grid` is its side, `width` and `height` are those of the whole picture.
struct Layout {
  double cell, font, left, top, grid, width, height;
};

Layout layoutFor(const DistanceMatrix& matrix) {
  Layout l;
  const int n = matrix.size();
  // 40 shapes give cells of 14. Up to 23 shapes the cell stays at 24 and the grid is smaller than
  // its target; from 187 shapes on it stays at 3 and the grid outgrows the target.
  l.cell = std::clamp(kGridTarget / n, kMinCell, kMaxCell);
  l.font = std::clamp(l.cell * kFontPerCell, kMinFont, kMaxFont);
  size_t longest = 0;
  for (const ShapeRecord& shape : matrix.run.shapes) longest = std::max(longest, shape.name.size());
  // The names appear both left of the grid and, turned, above it, so one estimate from the longest
  // name serves both sides. Lengths are counted in bytes, so a name with multi-byte characters
  // gets more room than it needs.
  const double labelRoom = static_cast<double>(longest) * l.font * kCharWidth + kLabelGap;
  l.left = kMargin + labelRoom;
  l.top = kMargin + labelRoom;
  l.grid = l.cell * n;
  const double captionWidth = 2 * kMargin + static_cast<double>(caption(matrix).size()) *
                                                 kMaxFont * kCharWidth;
  // For a small grid the caption can be wider than the grid, dendrogram and bar together, so the
  // wider of the two decides. The sum has to match the offsets used in writeDendrogram and
  // writeColourBar.
  l.width = std::max(l.left + l.grid + kDendrogramGap + kDendrogramWidth + kBarGap + kBarWidth +
                         kBarLabelRoom,
                     captionWidth);
  l.height = l.top + l.grid + kCaptionRoom;
  return l;
}

// The value at fraction q of the sorted values, interpolated between neighbours.
double quantile(const std::vector<double>& sorted, double q) {
  // Needs at least one value, in ascending order. For 10, 20, 30, 40 and q = 0.25 the position is
  // 0.75, so the result is 17.5.
  const double position = q * static_cast<double>(sorted.size() - 1);
  const size_t low = static_cast<size_t>(position);
  // The last value has no right neighbour to interpolate with; a single value also ends here.
  if (low + 1 >= sorted.size()) return sorted.back();
  return sorted[low] + (sorted[low + 1] - sorted[low]) * (position - static_cast<double>(low));
}

// Ticks at 1, 2 or 5 times a power of ten, about kWantedTicks of them from 0 to `top`.
std::vector<double> tickValues(double top) {
  // A scale without extent gets one tick at 0, since the logarithm below needs a positive number.
  if (!(top > 0)) return {0.0};
  const double rough = top / kWantedTicks;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  // The step grows until it is no smaller than the rough one. For top = 0.7 the rough step is 0.14
  // and the power 0.1, so the step becomes 0.2 and the ticks are 0, 0.2, 0.4 and 0.6. The factor
  // 10 serves rough steps above 5 times the power: top = 40 gives 8 and so a step of 10.
  double step = power;
  for (double factor : {2.0, 5.0, 10.0})
    if (step < rough) step = power * factor;
  std::vector<double> ticks;
  // Multiplying avoids the error that repeated adding would build up, and the small allowance
  // keeps a last tick that rounding puts just above `top`.
  for (int k = 0; k * step <= top * (1 + 1e-12); ++k) ticks.push_back(k * step);
  return ticks;
}

// Three significant digits hide the rounding of k * step, so 3 * 0.1 prints as 0.3.
std::string tickLabel(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

// The dendrogram right of the grid: leaves at their rows, each merge drawn as a bracket at its
// height (0 at the grid, the last merge's height at the far side).
void writeDendrogram(std::ostream& out, const Dendrogram& tree, const Layout& l) {
  const int n = static_cast<int>(tree.order.size());
  const double left = l.left + l.grid + kDendrogramGap;
  // The last merge joins all shapes, and average linkage never puts a cluster below its parts, so
  // this is the largest height. It is 0 for a single shape.
  const double highest = tree.merges.empty() ? 0.0 : tree.merges.back().height;
  // Nodes 0 to n - 1 are the shapes and n to 2n - 2 the merges. The shapes keep x at the left
  // edge.
  std::vector<double> x(2 * n - 1, left), y(2 * n - 1, 0.0);
  // tree.order[k] is the shape drawn in row k, so its leaf is placed at the middle of that row.
  for (int k = 0; k < n; ++k) y[tree.order[k]] = l.top + l.cell * (k + 0.5);
  out << "<g fill=\"none\" stroke=\"#444\" stroke-width=\"1\">\n";
  for (size_t m = 0; m < tree.merges.size(); ++m) {
    const Merge& merge = tree.merges[m];
    const int node = n + static_cast<int>(m);
    // With a highest merge of 0.5, one at 0.2 lies 36 of the 90 units to the right. If all heights
    // are 0 the brackets stay at the left edge and nothing is divided by 0.
    x[node] = left + (highest > 0 ? merge.height / highest : 0.0) * kDendrogramWidth;
    // Both parts must have their positions by now, which holds because merges are listed after the
    // merges they join.
    y[node] = (y[merge.first] + y[merge.second]) / 2;
    // The path runs from the first part right to the merge's height, down or up to the second
    // part's row, and back to where that part ends.
    out << "<path d=\"M" << px(x[merge.first]) << " " << px(y[merge.first]) << "H"
        << px(x[node]) << "V" << px(y[merge.second]) << "H" << px(x[merge.second])
        << "\"><title>" << formatExact(merge.height) << "</title></path>\n";
  }
  out << "</g>\n";
}

void writeLabels(std::ostream& out, const DistanceMatrix& matrix, const std::vector<int>& order,
                 const Layout& l) {
  out << "<g font-family=\"sans-serif\" font-size=\"" << px(l.font) << "\" fill=\"#222\">\n";
  for (size_t k = 0; k < order.size(); ++k) {
    const std::string name = xmlText(matrix.run.shapes[order[k]].name);
    const double centre = l.cell * (static_cast<double>(k) + 0.5);
    // SVG places text by its baseline, so the shift moves the name down until it looks centred on
    // the row.
    const std::string rowY = px(l.top + centre + l.font * kBaselineShift);
    out << "<text x=\"" << px(l.left - kLabelGap) << "\" y=\"" << rowY
        << "\" text-anchor=\"end\">" << name << "</text>\n";
    // A column name is turned by 90 degrees about its own starting point and reads upwards from
    // the grid. Its baseline is then vertical, so the centring shift goes into x.
    const std::string columnX = px(l.left + centre + l.font * kBaselineShift);
    const std::string columnY = px(l.top - kLabelGap);
    out << "<text x=\"" << columnX << "\" y=\"" << columnY << "\" transform=\"rotate(-90 "
        << columnX << " " << columnY << ")\">" << name << "</text>\n";
  }
  out << "</g>\n";
}

void writeCells(std::ostream& out, const DistanceMatrix& matrix, const std::vector<int>& order,
                const Layout& l, double top) {
  // Without crispEdges, cells of fractional size could show thin seams where their smoothed edges
  // meet.
  out << "<g shape-rendering=\"crispEdges\">\n";
  for (size_t r = 0; r < order.size(); ++r) {
    for (size_t c = 0; c < order.size(); ++c) {
      // Row and column both go through `order`, which keeps the picture symmetric and close shapes
      // next to each other.
      const double value = matrix.at(order[r], order[c]);
      out << "<rect x=\"" << px(l.left + l.cell * static_cast<double>(c)) << "\" y=\""
          << px(l.top + l.cell * static_cast<double>(r)) << "\" width=\"" << px(l.cell)
          << "\" height=\"" << px(l.cell) << "\" fill=\""
          << colourAt(top > 0 ? value / top : 0.0) << "\"><title>"
          << xmlText(matrix.run.shapes[order[r]].name) << " / "
          << xmlText(matrix.run.shapes[order[c]].name) << ": " << formatExact(value)
          << "</title></rect>\n";
    }
  }
  out << "</g>\n";
}

// The bar from 0 (bottom) to the scale's top, with ticks; "≥" marks a top below the largest.
void writeColourBar(std::ostream& out, const Layout& l, double top, bool clipped) {
  // The gradient runs from y = 1 to y = 0, that is upwards, so the first and darkest stop lies at
  // the bottom, where yOf puts 0.
  out << "<defs><linearGradient id=\"scale\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">";
  for (size_t s = 0; s < kScale.size(); ++s)
    out << "<stop offset=\"" << px(static_cast<double>(s) / (kScale.size() - 1))
        << "\" stop-color=\"" << hexColour(kScale[s]) << "\"/>";
  out << "</linearGradient></defs>\n";
  const double x = l.left + l.grid + kDendrogramGap + kDendrogramWidth + kBarGap;
  out << "<rect x=\"" << px(x) << "\" y=\"" << px(l.top) << "\" width=\"" << px(kBarWidth)
      << "\" height=\"" << px(l.grid) << "\" fill=\"url(#scale)\"/>\n";
  const double right = x + kBarWidth;
  out << "<g font-family=\"sans-serif\" font-size=\"" << px(kMaxFont) << "\" fill=\"#222\" "
      << "stroke-width=\"1\">\n";
  // SVG's y grows downwards, hence 1 minus the fraction. With top = 0 the single tick sits at the
  // bottom of the bar.
  const auto yOf = [&](double value) { return l.top + l.grid * (1 - (top > 0 ? value / top : 0)); };
  for (double tick : tickValues(top)) {
    const std::string y = px(yOf(tick));
    out << "<line x1=\"" << px(right) << "\" y1=\"" << y << "\" x2=\"" << px(right + kTickLength)
        << "\" y2=\"" << y << "\" stroke=\"#222\"/><text x=\"" << px(right + kTickLength + 2)
        << "\" y=\"" << px(yOf(tick) + kMaxFont * kBaselineShift) << "\">" << tickLabel(tick)
        << "</text>\n";
  }
  if (clipped)
    out << "<text x=\"" << px(x) << "\" y=\"" << px(l.top - kLabelGap) << "\">&#8805; "
        << tickLabel(top) << "</text>\n";
  out << "</g>\n";
}

void writeCaption(std::ostream& out, const DistanceMatrix& matrix, const Layout& l) {
  out << "<text x=\"" << px(kMargin) << "\" y=\"" << px(l.top + l.grid + kCaptionRoom * 0.7)
      << "\" font-family=\"sans-serif\" font-size=\"" << px(kMaxFont) << "\" fill=\"#222\">"
      << xmlText(caption(matrix)) << "</text>\n";
}

}  // namespace

// Runs the whole clustering and drops the merges; a caller that needs both should take
// averageLinkageTree once, as writeHeatMapSvg does.
std::vector<int> averageLinkageOrder(const DistanceMatrix& matrix) {
  return AverageLinkage(matrix).tree().order;
}

Dendrogram averageLinkageTree(const DistanceMatrix& matrix) {
  return AverageLinkage(matrix).tree();
}

// Needs at least one pair. For distances 1, 2, 3, 4, 20 the quartiles are 2 and 4, the fence is 4
// + 1.5 * 2 = 7, and the scale ends at 7 and not at 20.
double colourScaleTop(const DistanceMatrix& matrix) {
  std::vector<double> values;
  for (const PairResult& pair : matrix.pairs()) values.push_back(pair.distance);
  std::sort(values.begin(), values.end());
  const double q1 = quantile(values, 0.25), q3 = quantile(values, 0.75);
  return std::min(values.back(), q3 + kFenceFactor * (q3 - q1));
}

void writeHeatMapSvg(std::ostream& out, const DistanceMatrix& matrix) {
  // One tree supplies both the cell order and the dendrogram, so leaves and rows line up.
  const Dendrogram tree = averageLinkageTree(matrix);
  const std::vector<int>& order = tree.order;
  const Layout l = layoutFor(matrix);
  const double top = colourScaleTop(matrix);
  double largest = 0.0;
  for (const PairResult& pair : matrix.pairs()) largest = std::max(largest, pair.distance);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << px(l.width) << "\" height=\""
      << px(l.height) << "\" viewBox=\"0 0 " << px(l.width) << " " << px(l.height) << "\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  writeCells(out, matrix, order, l, top);
  writeLabels(out, matrix, order, l);
  writeDendrogram(out, tree, l);
  // The scale is clipped when the fence lies below the largest distance, and then the bar gets its
  // mark.
  writeColourBar(out, l, top, top < largest);
  writeCaption(out, matrix, l);
  out << "</svg>\n";
}
