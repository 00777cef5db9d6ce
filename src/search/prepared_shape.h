// Search: the Varnholt distance of two shapes, the Hausdorff search over their base points under
// the bottleneck distance of their diagrams, and the whole run of varnholt with its report.
//
// A shape ready for the search is a PreparedShape: its base points and their diagrams, without
// the mesh and its distance rows. varnholt runs the search on its two graphs through
// Graph::searchVarnholtDistance (and the whole run through Graph::computeVarnholtDistance); the
// collection program, the benchmarks and other front ends keep one PreparedShape per mesh and
// call searchVarnholtDistance on pairs of them. Both routes run the same search on the same
// values in the same order, and worker threads computing comparisons ahead of it never change
// a value, pair or count. Builds on every area but the mesh files.
//
// Files: prepared_shape.h/.cpp (this header), hausdorff_search.h/.cpp (the search over two
// shapes' base points), pair_cache.h (its cache of comparisons), comparisons_ahead.h/.cpp
// (worker threads computing comparisons ahead of it), graph_distance.cpp (the run in its
// order), varnholt_report.h/.cpp (the console line and the result file).
#pragma once

#include "varnholt/store/graph.h"

#include <limits>
#include <vector>

namespace varnholt {

// A vertex id of a mesh, and the number of a base point: its position in sampling order, which
// indexes the diagrams. The search mixes both; the names say which one an int holds.
using VertexId = int;
using BasePointNumber = int;

// A shape after the double sweep, the covering, the distance rows and the diagram of every base
// point, with the rows gone: what the search reads, and the counts the report gives.
struct PreparedShape {
  int vertexCount = 0;
  int edgeCount = 0;
  int faceCount = 0;
  double diameter = 0.0;       // mesh units
  double avgEdgeLength = 0.0;  // fraction of the diameter
  double epsilon = kInitialEpsilon;
  double infinity = std::numeric_limits<double>::max();
  // By base-point number: the vertex, its diagram and the diagram's H0 part (essential pair
  // included). A vertex sampled twice uses its later number's diagram and comparisons.
  std::vector<VertexId> basePoints;
  std::vector<Diagram> diagrams;
  std::vector<int> numH0s;

  // Points the diagrams hold, for estimates of what a search costs.
  long long diagramPoints() const;
};

// The prepared shape of a graph after the double sweep and the covering: its distance rows
// and diagrams by computeBasePointDiagrams (rows held when they fit, else streamed), then its
// counts, tolerances and the diagram of every base point. The graph's observer, if any, is told
// of both phases.
PreparedShape prepareShape(Graph& graph);

// One search's outcome.
struct VarnholtSearchResult {
  double distance = 0.0;  // the Varnholt distance, a fraction of the diameters
  VertexId firstVertex = 0;   // the realising base points, vertex ids of each shape
  VertexId secondVertex = 0;
  long long comparisons = 0;  // base-point diagram comparisons made, out of m x k pairs
};

// Per base point, the number whose diagram the search reads: a vertex sampled twice keeps its
// later number, as the graph's baseIndex does.
std::vector<BasePointNumber> laterNumbers(const std::vector<VertexId>& basePoints);

// The Varnholt distance from `first` (G1: its epsilon and infinity decide the search's tests)
// to `second` (G2), by the search Graph::searchVarnholtDistance runs. `observer`, if given, is
// told advanced(i + 1) after row i and advanced(m + j + 1) after column j. Worker threads
// compute comparisons ahead of the search (VARNHOLT_THREADS); the result does not depend on
// them. Throws ContractError when a shape has no base points or its lists do not match: a
// shape from prepareShape always has both.
VarnholtSearchResult searchVarnholtDistance(const PreparedShape& first,
                                            const PreparedShape& second,
                                            ProgressObserver* observer = nullptr);
// The same search on at most `threads` threads, the calling one included.
VarnholtSearchResult searchVarnholtDistance(const PreparedShape& first,
                                            const PreparedShape& second,
                                            ProgressObserver* observer, int threads);

}  // namespace varnholt
