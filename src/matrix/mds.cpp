// Power iteration on the doubly centred squared distances, and the scatter picture.
#include "mds.h"

#include "varnholt/cache/numbers.h"
#include "svg_text.h"

#include <algorithm>
#include <cmath>
#include <ostream>

using namespace varnholt;

namespace {

// Bounds the work when the two largest eigenvalues are nearly equal in size and the vector settles
// slowly.
constexpr int kMaxIterations = 10000;
constexpr double kConverged = 1e-13;  // the change of a unit vector between iterations
constexpr int kAxes = 2;

using Vector = std::vector<double>;

// B = -1/2 J D² J, row-major.
Vector centredSquares(const DistanceMatrix& matrix) {
  const int n = matrix.size();
  Vector b(static_cast<size_t>(n) * n);
  Vector rowMean(n, 0.0);
  double mean = 0.0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double square = matrix.at(i, j) * matrix.at(i, j);
      b[static_cast<size_t>(i) * n + j] = square;
      // The matrix is symmetric, so the row means serve as column means too.
      rowMean[i] += square / n;
    }
    mean += rowMean[i] / n;
  }
  // A second pass, because the centring needs all the row means and the overall mean complete.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double& cell = b[static_cast<size_t>(i) * n + j];
      // For two shapes at distance 2 the squares are 0 and 4 and all means are 2, so the diagonal
      // becomes 1 and the other cells -1.
      cell = -0.5 * (cell - rowMean[i] - rowMean[j] + mean);
    }
  return b;
}

double norm(const Vector& v) {
  double sum = 0.0;
  for (double x : v) sum += x * x;
  return std::sqrt(sum);
}

// The leading eigenpair of the symmetric `b`, by power iteration; returns the eigenvalue.
double leadingEigenvector(const Vector& b, int n, Vector& v) {
  v.assign(n, 0.0);
  // The rows of the centred matrix sum to 0, so a constant start would be mapped to the zero
  // vector; the sine makes the entries differ.
  for (int i = 0; i < n; ++i) v[i] = 1.0 + std::sin(i + 1.0);  // no special direction
  const double start = norm(v);
  for (double& x : v) x /= start;
  double value = 0.0;
  for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
    Vector next(n, 0.0);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) next[i] += b[static_cast<size_t>(i) * n + j] * v[j];
    const double length = norm(next);
    // The product vanishes when nothing is left in `b`, for example when all shapes coincide.
    // Returning 0 makes the caller leave the axis at zero, and avoids the division below.
    if (!(length > 0)) return 0.0;
    value = 0.0;
    // v has length 1, so v times Bv estimates the eigenvalue with its sign, which `length` alone
    // would lose.
    for (int i = 0; i < n; ++i) value += v[i] * next[i];
    double change = 0.0;
    for (int i = 0; i < n; ++i) {
      next[i] /= length;
      change = std::max(change, std::fabs(next[i] - v[i]));
    }
    // Swapping before the test means that the newest vector is the one kept.
    v.swap(next);
    if (change < kConverged) break;
  }
  // Fix the sign: the largest entry is positive.
  const auto largest = std::max_element(v.begin(), v.end(), [](double x, double y) {
    return std::fabs(x) < std::fabs(y);
  });
  // An eigenvector's negative is as valid as itself, so without a rule the picture could come out
  // mirrored.
  if (*largest < 0)
    for (double& x : v) x = -x;
  return value;
}

}  // namespace

std::vector<std::pair<double, double>> classicalMds(const DistanceMatrix& matrix) {
  const int n = matrix.size();
  Vector b = centredSquares(matrix);
  Vector axes[kAxes];
  for (Vector& axis : axes) {
    Vector v;
    const double value = leadingEigenvector(b, n, v);
    axis.assign(n, 0.0);
    // A value that is not positive has no real square root to scale by, so the axis stays at zero.
    if (!(value > 0)) continue;
    // The scaling turns unit vectors into distance units. The two shapes at distance 2 have the
    // eigenvalue 2 and entries of about 0.707 in size, so they land at 1 and -1, again 2 apart.
    for (int i = 0; i < n; ++i) axis[i] = std::sqrt(value) * v[i];
    // Deflate: take this axis out of B for the next.
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) b[static_cast<size_t>(i) * n + j] -= value * v[i] * v[j];
  }
  std::vector<std::pair<double, double>> points(n);
  for (int i = 0; i < n; ++i) points[i] = {axes[0][i], axes[1][i]};
  return points;
}

namespace {

constexpr double kPlot = 480.0;  // the side of the square the points fill
constexpr double kMdsMargin = 40.0;
constexpr double kLabelRoom = 160.0;
constexpr double kDot = 3.0;
constexpr double kMdsFont = 11.0;

}  // namespace

void writeMdsSvg(std::ostream& out, const DistanceMatrix& matrix) {
  const std::vector<std::pair<double, double>> points = classicalMds(matrix);
  // Starting both bounds at 0 keeps the origin inside the plot.
  double low = 0, high = 0;
  for (const auto& [x, y] : points) {
    low = std::min({low, x, y});
    high = std::max({high, x, y});
  }
  // One span for both axes keeps the distances in the picture undistorted. If all points lie at
  // the origin, 1 stands in to avoid dividing by 0.
  const double span = high > low ? high - low : 1.0;
  const auto place = [&](double value) { return (value - low) / span * kPlot; };
  // The extra width is for names, which start to the right of their dots; the extra height is for
  // the caption.
  const double width = kPlot + 2 * kMdsMargin + kLabelRoom, height = kPlot + 2 * kMdsMargin + 20;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << svgNumber(width)
      << "\" height=\"" << svgNumber(height) << "\" viewBox=\"0 0 " << svgNumber(width) << " "
      << svgNumber(height) << "\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n"
      << "<rect x=\"" << svgNumber(kMdsMargin) << "\" y=\"" << svgNumber(kMdsMargin)
      << "\" width=\"" << svgNumber(kPlot) << "\" height=\"" << svgNumber(kPlot)
      << "\" fill=\"none\" stroke=\"#bbb\"/>\n"
      << "<g font-family=\"sans-serif\" font-size=\"" << svgNumber(kMdsFont)
      << "\" fill=\"#222\">\n";
  for (size_t s = 0; s < points.size(); ++s) {
    const double x = kMdsMargin + place(points[s].first);
    // SVG's y grows downwards, so the second coordinate is flipped to make larger values appear
    // higher.
    const double y = kMdsMargin + kPlot - place(points[s].second);
    const std::string name = xmlText(matrix.run.shapes[s].name);
    out << "<circle cx=\"" << svgNumber(x) << "\" cy=\"" << svgNumber(y) << "\" r=\""
        << svgNumber(kDot) << "\" fill=\"#3b528b\"><title>" << name << ": "
        << formatExact(points[s].first) << ", " << formatExact(points[s].second)
        << "</title></circle><text x=\"" << svgNumber(x + kDot + 2) << "\" y=\""
        << svgNumber(y - kDot) << "\">" << name << "</text>\n";
  }
  out << "</g>\n<text x=\"" << svgNumber(kMdsMargin) << "\" y=\""
      << svgNumber(kMdsMargin + kPlot + 28) << "\" font-family=\"sans-serif\" font-size=\""
      << svgNumber(kMdsFont) << "\" fill=\"#222\">Classical MDS of the Varnholt distances of "
      << points.size() << " shapes (axes 1 and 2, in distance units)</text>\n</svg>\n";
}
