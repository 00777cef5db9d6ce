// The nearest shapes of a query in a collection, exactly, from few exact searches.
//
// The Varnholt distance is no metric, so no index built on the triangle inequality can rule a
// shape out. What can is a lower bound: every shape gets one from the cells of its signatures
// (shape_signature.h), and the shapes are taken in the order of their bounds, a shape's bound
// first sharpened from its own signatures (its preparation loaded) and then replaced by its exact
// distance, the query always the first graph. The search stops once the k-th exact distance lies
// below every bound left (ties go to the earlier shape of the list): no shape still unsearched
// can come before it. This is the multi-step order of Seidl and Kriegel, which searches no shape
// that a search with the same bounds could have left out.
//
// Promises: findNearestShapes gives the k smallest values of the query's row (or every one
// below a radius) as searchEveryShape gives them, shapes, distances and realising pairs to the
// last bit, ties in list order; with a budget, an interval per rank that holds the rank's
// distance. Neither the answer nor the number of searches depends on the threads. Every bound
// lies below the value searchVarnholtDistance reports, its tie rules included. Builds on the
// search and the system areas.
//
// Files: nearest_shapes.h/.cpp (the search in the bounds' order), shape_signature.h/.cpp (the
// signatures, their cells and the bounds).
#pragma once

#include "varnholt/retrieval/shape_signature.h"
#include "varnholt/search/prepared_shape.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace varnholt {

// A shape's preparation by its index in the collection. Called from several threads at once.
using ShapeLoader = std::function<std::shared_ptr<const PreparedShape>(size_t index)>;

struct NearestRequest {
  enum class Kind { Nearest, Within };
  Kind kind = Kind::Nearest;
  size_t count = 1;     // Nearest: the k shapes wanted
  double radius = 0.0;  // Within: every shape whose distance is below it
  // Nearest: at most this many exact searches; the answer then certifies an interval for each
  // rank instead of the rank's exact distance. 0: no budget.
  long long budget = 0;
  int threads = 1;  // threads sharing each round of candidates; neither the answer nor the
                    // number of searches depends on it
};

struct Neighbour {
  size_t index = 0;          // in the collection
  double distance = 0.0;     // the exact distance, the query as first graph
  VertexId queryVertex = 0;  // the realising base points
  VertexId shapeVertex = 0;
  long long comparisons = 0;
  // Nearest with a budget: the rank's distance lies in [lowerBound, distance]. Otherwise equal
  // to distance.
  double lowerBound = 0.0;
};

struct NearestAnswer {
  std::vector<Neighbour> neighbours;  // nearest first, ties in list order
  long long exactSearches = 0;        // Varnholt searches made
  long long diagramBounds = 0;        // preparations loaded for their signatures
  bool exact = true;                  // false when the budget ended the search first
};

// The answer for `query` over the shapes whose cells are `cells` (index i is shape i).
// Throws what the loader or the search throws.
NearestAnswer findNearestShapes(const PreparedShape& query, const std::vector<ShapeCells>& cells,
                                const ShapeLoader& load, const NearestRequest& request);

// The same answer by a search of every shape, in list order (the brute-force row).
NearestAnswer searchEveryShape(const PreparedShape& query, size_t shapeCount,
                               const ShapeLoader& load, const NearestRequest& request);

}  // namespace varnholt
