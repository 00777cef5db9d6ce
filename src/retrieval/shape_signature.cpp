// Signatures of base-point diagrams and the bounds they give.
#include "varnholt/retrieval/shape_signature.h"

#include "varnholt/system/errors.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace varnholt {

namespace {

constexpr int kEssentialFeature = 0;
constexpr int kFirstH0Feature = 1;
constexpr int kFirstH1Feature = 1 + kH0Ranks;

// Ties a value can pass through on its way into the reported distance, per base point of both
// shapes, and those that do not grow with them (see boundMargin).
constexpr double kTiesPerBasePoint = 4.0;
constexpr double kFixedTies = 16.0;
// Heights are at most 1, so every feature and difference is off by a few units in the last
// place of 1 at most.
constexpr double kRoundingAllowance = 1e-12;

// The upper end of each feature's range: heights up to 1, half persistences up to 1/2.
double featureTop(int feature) { return feature == kEssentialFeature ? 1.0 : 0.5; }

// Half the persistences of `part`, largest first, ranks [from, from + count) (0 past the end).
void halfPersistences(const Diagram& diagram, size_t begin, size_t end, size_t from, int count,
                      std::vector<double>& spreads, Signature& signature, int firstFeature) {
  spreads.clear();
  for (size_t i = begin; i < end; ++i) spreads.push_back(diagram[i].second - diagram[i].first);
  std::sort(spreads.begin(), spreads.end(), std::greater<double>());
  for (int r = 0; r < count; ++r) {
    const size_t rank = from + static_cast<size_t>(r);
    signature[firstFeature + r] = rank < spreads.size() ? spreads[rank] / 2 : 0.0;
  }
}

void checkBasePointDiagram(const Diagram& diagram, int numH0) {
  if (numH0 < 1 || static_cast<size_t>(numH0) > diagram.size())
    throw ContractError("a diagram without its essential pair has no signature");
  for (const std::pair<double, double>& p : diagram)
    if (!(p.first >= 0.0 && p.first <= p.second && p.second <= 1.0))
      throw ContractError(
          "a diagram point that is not two heights from 0 to 1, the lower first, "
          "has no signature");
}

}  // namespace

Signature signatureOf(const Diagram& diagram, int numH0) {
  checkBasePointDiagram(diagram, numH0);
  const size_t h0 = static_cast<size_t>(numH0);
  double top = 0.0;
  bool essential = false;
  for (size_t i = 0; i < h0; ++i) top = std::max(top, diagram[i].second);
  for (size_t i = 0; i < h0; ++i)
    if (diagram[i].first == 0.0 && diagram[i].second == top) essential = true;
  // Without a point (0, top) an H0 point could leave for its diagonal point cheaply while
  // standing high, and the height would bound nothing.
  if (!essential)
    throw ContractError(
        "a diagram whose H0 part has no essential pair (0, largest height) has no "
        "signature");
  Signature signature{};
  signature[kEssentialFeature] = top;
  std::vector<double> spreads;
  halfPersistences(diagram, 0, h0, 1, kH0Ranks, spreads, signature, kFirstH0Feature);
  halfPersistences(diagram, h0, diagram.size(), 0, kH1Ranks, spreads, signature, kFirstH1Feature);
  return signature;
}

std::vector<Signature> signaturesOf(const PreparedShape& shape) {
  if (shape.diagrams.size() < shape.basePoints.size() ||
      shape.numH0s.size() != shape.diagrams.size())
    throw ContractError("a shape whose diagrams do not match its base points has no signatures");
  std::vector<Signature> ofNumber(shape.diagrams.size());
  for (size_t r = 0; r < shape.diagrams.size(); ++r)
    ofNumber[r] = signatureOf(shape.diagrams[r], shape.numH0s[r]);
  std::vector<Signature> signatures;
  signatures.reserve(shape.basePoints.size());
  for (BasePointNumber r : laterNumbers(shape.basePoints)) signatures.push_back(ofNumber[r]);
  return signatures;
}

double signatureDistance(const Signature& a, const Signature& b) {
  double d = 0.0;
  for (int f = 0; f < kSignatureFeatures; ++f) d = std::max(d, std::abs(a[f] - b[f]));
  return d;
}

double boundMargin(double firstEpsilon, size_t firstBasePoints, size_t secondBasePoints) {
  const double ties =
      kTiesPerBasePoint * static_cast<double>(firstBasePoints + secondBasePoints) + kFixedTies;
  return ties * firstEpsilon + kRoundingAllowance;
}

namespace {

// The Hausdorff distance between points and sets of points under `distance`: the larger of the
// farthest point of each side from the other side.
template <typename Left, typename Right, typename Distance>
double hausdorff(const std::vector<Left>& left, const std::vector<Right>& right,
                 Distance distance) {
  double forward = 0.0;
  for (const Left& a : left) {
    double nearest = std::numeric_limits<double>::infinity();
    for (const Right& b : right) {
      nearest = std::min(nearest, distance(a, b));
      if (nearest <= forward) break;  // this point cannot raise the value
    }
    forward = std::max(forward, nearest);
  }
  double backward = 0.0;
  for (const Right& b : right) {
    double nearest = std::numeric_limits<double>::infinity();
    for (const Left& a : left) {
      nearest = std::min(nearest, distance(a, b));
      if (nearest <= backward) break;
    }
    backward = std::max(backward, nearest);
  }
  return std::max(forward, backward);
}

double lessMargin(double value, double margin) { return value > margin ? value - margin : 0.0; }

}  // namespace

double signatureHausdorff(const std::vector<Signature>& first,
                          const std::vector<Signature>& second) {
  return hausdorff(first, second, signatureDistance);
}

double signatureBound(const PreparedShape& first, const std::vector<Signature>& firstSignatures,
                      const PreparedShape& second) {
  const double raw = signatureHausdorff(firstSignatures, signaturesOf(second));
  return lessMargin(raw,
                    boundMargin(first.epsilon, first.basePoints.size(), second.basePoints.size()));
}

namespace {

// A point costs at least this in any perfect matching of its part with `other`.
double leastPointCost(const std::pair<double, double>& p, const Diagram& other, size_t begin,
                      size_t end) {
  double cost = p.second - p.first;
  for (size_t j = begin; j < end && cost > 0.0; ++j) {
    const double dx = std::abs(p.first - other[j].first);
    const double dy = std::abs(p.second - other[j].second);
    cost = std::min(cost, std::max(dx, dy));
  }
  return cost;
}

// The larger of both diagrams' dearest point, within the parts [begin, end) of each.
double partPointBound(const Diagram& a, size_t aBegin, size_t aEnd, const Diagram& b, size_t bBegin,
                      size_t bEnd) {
  double bound = 0.0;
  for (size_t i = aBegin; i < aEnd; ++i)
    bound = std::max(bound, leastPointCost(a[i], b, bBegin, bEnd));
  for (size_t j = bBegin; j < bEnd; ++j)
    bound = std::max(bound, leastPointCost(b[j], a, aBegin, aEnd));
  return bound;
}

// Ties a point bound can pass through per base point: twice a metric's, since replacing a
// diagram by a near-equal one moves a point's persistence and its distances by twice the cost.
constexpr double kPointBoundTiesPerBasePoint = 2 * kTiesPerBasePoint;

}  // namespace

double pointBound(const Diagram& first, int firstNumH0, const Diagram& second, int secondNumH0) {
  const size_t h1 = static_cast<size_t>(firstNumH0), h2 = static_cast<size_t>(secondNumH0);
  return std::max(partPointBound(first, 0, h1, second, 0, h2),
                  partPointBound(first, h1, first.size(), second, h2, second.size()));
}

double leastPersistence(const PreparedShape& shape) {
  double least = std::numeric_limits<double>::infinity();
  for (const Diagram& d : shape.diagrams)
    for (const std::pair<double, double>& p : d) least = std::min(least, p.second - p.first);
  return least;
}

double pointBoundFloor(double firstEpsilon) { return kFixedTies * firstEpsilon; }

double diagramBound(const PreparedShape& first, const std::vector<Signature>& firstSignatures,
                    double firstLeastPersistence, const PreparedShape& second) {
  const double signatures = signatureBound(first, firstSignatures, second);
  const double floor = pointBoundFloor(first.epsilon);
  if (!(firstLeastPersistence >= floor && leastPersistence(second) >= floor)) return signatures;
  const std::vector<BasePointNumber> n1 = laterNumbers(first.basePoints);
  const std::vector<BasePointNumber> n2 = laterNumbers(second.basePoints);
  const auto distance = [&](BasePointNumber a, BasePointNumber b) {
    return pointBound(first.diagrams[a], first.numH0s[a], second.diagrams[b], second.numH0s[b]);
  };
  const double raw = hausdorff(n1, n2, distance);
  const double ties = kPointBoundTiesPerBasePoint *
                          static_cast<double>(first.basePoints.size() + second.basePoints.size()) +
                      kFixedTies;
  return std::max(signatures, lessMargin(raw, ties * first.epsilon + kRoundingAllowance));
}

namespace {

double cellStep(int feature) { return featureTop(feature) / kCellSteps; }

}  // namespace

ShapeCells cellsOf(const std::vector<Signature>& signatures) {
  ShapeCells shape;
  shape.basePointCount = static_cast<uint32_t>(signatures.size());
  for (const Signature& s : signatures) {
    SignatureCell cell{};
    for (int f = 0; f < kSignatureFeatures; ++f) {
      // A power-of-two step: the scaling is exact, so the value lies in its cell.
      const double scaled = std::floor(s[f] / cellStep(f));
      cell[f] = static_cast<uint8_t>(std::min(std::max(scaled, 0.0), kCellSteps - 1.0));
    }
    shape.cells.push_back(cell);
  }
  std::sort(shape.cells.begin(), shape.cells.end());
  shape.cells.erase(std::unique(shape.cells.begin(), shape.cells.end()), shape.cells.end());
  return shape;
}

double distanceToCell(const Signature& s, const SignatureCell& cell) {
  double d = 0.0;
  for (int f = 0; f < kSignatureFeatures; ++f) {
    const double low = cell[f] * cellStep(f);
    const double high = (cell[f] + 1) * cellStep(f);
    d = std::max({d, low - s[f], s[f] - high});
  }
  return d;
}

double cellBound(const PreparedShape& first, const std::vector<Signature>& firstSignatures,
                 const ShapeCells& cells) {
  if (cells.cells.empty()) return 0.0;
  const double raw = hausdorff(firstSignatures, cells.cells, distanceToCell);
  return lessMargin(raw, boundMargin(first.epsilon, first.basePoints.size(), cells.basePointCount));
}

SignatureRange rangeOf(const std::vector<Signature>& signatures) {
  SignatureRange range;
  range.low.fill(std::numeric_limits<double>::infinity());
  range.high.fill(-std::numeric_limits<double>::infinity());
  for (const Signature& s : signatures)
    for (int f = 0; f < kSignatureFeatures; ++f) {
      range.low[f] = std::min(range.low[f], s[f]);
      range.high[f] = std::max(range.high[f], s[f]);
    }
  return range;
}

namespace {

// How far `value` lies outside the cells [low, high] of `feature`'s grid.
double outsideCells(double value, int feature, int low, int high) {
  return std::max({0.0, low * cellStep(feature) - value, value - (high + 1) * cellStep(feature)});
}

}  // namespace

double rangeBound(const PreparedShape& first, const SignatureRange& firstRange,
                  const ShapeCells& cells) {
  if (cells.cells.empty() || first.basePoints.empty()) return 0.0;
  double raw = 0.0;
  for (int f = 0; f < kSignatureFeatures; ++f) {
    int low = kCellSteps, high = -1;
    for (const SignatureCell& cell : cells.cells) {
      low = std::min<int>(low, cell[f]);
      high = std::max<int>(high, cell[f]);
    }
    // The least values: the shape's lies in cell `low`; the largest: in cell `high`.
    raw = std::max({raw, outsideCells(firstRange.low[f], f, low, low),
                    outsideCells(firstRange.high[f], f, high, high)});
  }
  return lessMargin(raw, boundMargin(first.epsilon, first.basePoints.size(),
                                     cells.basePointCount));
}

}  // namespace varnholt
