// Lower bounds on the Varnholt distance of two prepared shapes, from a few numbers per base point.
//
// Each base point's diagram is mapped to a signature: the largest height of its H0 part (the
// death of its essential pair (0, largest height)) and half the k-th largest persistence of
// each part. Between two diagrams whose base-point diagram distance is d, every perfect matching
// the distance admits moves each of these numbers by at most d (a matched point's persistence by
// at most twice its cost, a point sent to its diagonal costs its whole persistence; no H0 point
// lies above the essential pair), so the L-infinity distance of the two signatures is at most d,
// up to the tolerance the bottleneck distance gives equal costs. Because that distance is a true
// metric, it also bounds the values the Hausdorff search uses where a base point within epsilon
// of another stands in for it, and the Hausdorff distance of two sets of signatures bounds the
// Varnholt distance of the two shapes (from below, by the margin boundMargin gives).
//
// A collection keeps each shape's signatures coarsened into cells of a grid, a few bytes each;
// the distance to a cell is the least distance to any signature inside it, so the bound from the
// cells is a bound as well, only a weaker one.
#pragma once

#include "varnholt/search/prepared_shape.h"

#include <array>
#include <cstdint>
#include <vector>

namespace varnholt {

// Signature features: the essential height, then half the k-th largest persistence of H0 for
// k = 2 .. kH0Ranks + 1 (the first is the essential pair's own), then of H1 for k = 1 ..
// kH1Ranks.
constexpr int kH0Ranks = 1;
constexpr int kH1Ranks = 2;
constexpr int kSignatureFeatures = 1 + kH0Ranks + kH1Ranks;

using Signature = std::array<double, kSignatureFeatures>;

// The signature of one stored diagram. Throws ContractError unless the diagram is one of a base
// point: heights from 0 to 1, the lower first, and an H0 part with a point (0, h) where h is its
// largest height.
Signature signatureOf(const Diagram& diagram, int numH0);

// The signatures of every base point of a shape, in sampling order (a vertex sampled twice
// appears twice, with the diagram of its later number, as the search reads it).
std::vector<Signature> signaturesOf(const PreparedShape& shape);

// The L-infinity distance of two signatures.
double signatureDistance(const Signature& a, const Signature& b);

// What the bounds give away for the search's tolerances: the first shape's epsilon once for every
// tie rule a value can pass through (the bottleneck distance's admissible costs, the stand-ins of
// near-equal base points, chained over at most every base point of both shapes, and the early
// end of a row or column), and the rounding of the features themselves.
double boundMargin(double firstEpsilon, size_t firstBasePoints, size_t secondBasePoints);

// The Hausdorff distance of two sets of signatures (each non-empty), minus nothing: the raw value
// the bounds below start from.
double signatureHausdorff(const std::vector<Signature>& first,
                          const std::vector<Signature>& second);

// A lower bound on the distance searchVarnholtDistance(first, second) reports, from the shapes'
// signatures: their Hausdorff distance less boundMargin, at least 0.
double signatureBound(const PreparedShape& first, const std::vector<Signature>& firstSignatures,
                      const PreparedShape& second);

// The bound single points give between two stored diagrams, per part (H0 with its essential
// pair, H1), the larger of the two: each point of either diagram costs at least the lesser of
// its persistence (its own diagonal point) and its distance to the nearest point of the other
// diagram, in every perfect matching. Unlike the signatures' distance this is no metric, but
// between diagrams none of whose points lies closer to its diagonal than `floor` it changes by at
// most twice the cost when one diagram is replaced by another at a cost below floor / 2.
double pointBound(const Diagram& first, int firstNumH0, const Diagram& second, int secondNumH0);

// The least persistence of any point of a shape's diagrams.
double leastPersistence(const PreparedShape& shape);

// A lower bound on the distance searchVarnholtDistance(first, second) reports, from both shapes'
// diagrams: the larger of signatureBound and, when no point of either shape lies within
// pointBoundFloor of its diagonal, the Hausdorff distance of the point bounds less boundMargin.
double diagramBound(const PreparedShape& first, const std::vector<Signature>& firstSignatures,
                    double firstLeastPersistence, const PreparedShape& second);

// The persistence below which a point rules the point bound out: a few times the first shape's
// epsilon, so that near-equal base points, which the search lets stand in for one another, are
// matched point to point.
double pointBoundFloor(double firstEpsilon);

// A shape's signatures coarsened: each feature to the cell of a grid of kCellSteps steps over its
// range, one byte a feature, each occupied cell once.
constexpr int kCellSteps = 256;
using SignatureCell = std::array<uint8_t, kSignatureFeatures>;

struct ShapeCells {
  uint32_t basePointCount = 0;       // the shape's base points (with repeats), for the margin
  std::vector<SignatureCell> cells;  // ascending, each once
};

ShapeCells cellsOf(const std::vector<Signature>& signatures);

// The least L-infinity distance from a signature to any signature inside the cell.
double distanceToCell(const Signature& s, const SignatureCell& cell);

// A lower bound on the distance searchVarnholtDistance(first, shape) reports for any shape whose
// signatures lie in `cells`: the Hausdorff distance between the signatures and the cells, less
// boundMargin, at least 0. Never above signatureBound for that shape.
double cellBound(const PreparedShape& first, const std::vector<Signature>& firstSignatures,
                 const ShapeCells& cells);

// Each feature's least and largest value over a shape's signatures.
struct SignatureRange {
  Signature low{};
  Signature high{};
};

SignatureRange rangeOf(const std::vector<Signature>& signatures);

// A lower bound from the features' extremes alone: a 1-Lipschitz feature's least (and largest)
// values over two sets differ by at most their Hausdorff distance. Less boundMargin, at least
// 0; never above cellBound. It reads each cell once, where cellBound compares every cell with
// every signature.
double rangeBound(const PreparedShape& first, const SignatureRange& firstRange,
                  const ShapeCells& cells);

}  // namespace varnholt
