// Interactive pages of a comparison and of a collection: one HTML file each, which opens
// offline in a browser (three.js and the page's own script inlined, nothing fetched).
//
// The pair page draws both meshes coloured by the geodesic height from the realising base
// points, marks every base point, shows the two realising diagrams with a bottleneck matching
// of each dimension, the vertices where the branch or cycle of a diagram point under the
// pointer is born and dies, and the numbers of the result file; any base point can be picked
// to see its heights and diagram. The collection page draws the heat map in dendrogram order,
// the dendrogram and the MDS picture; a cell opens its pair's diagrams and matching, with the
// meshes when the collection is small enough to carry them.
#pragma once

#include "varnholt/mesh/mesh_reader.h"
#include "varnholt/search/prepared_shape.h"

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace varnholt::report {

// A shape as a page shows it. `mesh`, when given, is the mesh `prepared` was made from.
struct ReportShape {
  std::string name;
  const PreparedShape* prepared = nullptr;
  const Mesh* mesh = nullptr;
};

void writePairPage(std::ostream& out, const ReportShape& first, const ReportShape& second,
                   const VarnholtSearchResult& result);

// Merge k of the average-linkage tree joins nodes `first` and `second` (0 .. n - 1 the shapes,
// n + m the cluster of merge m) at `height`.
struct TreeMerge {
  int first, second;
  double height;
};

struct CollectionReport {
  std::vector<ReportShape> shapes;  // meshes may be left out; only the first draw's shapes
  // Pair (i, j), i < j, in row order: (0, 1), (0, 2), ..., (1, 2), ...; shape i its first graph.
  std::vector<VarnholtSearchResult> pairs;
  std::vector<int> order;  // the dendrogram's leaf order
  std::vector<TreeMerge> merges;
  std::vector<std::pair<double, double>> mds;  // per shape
  double colourTop = 0.0;                      // the heat map's top colour stands for this
};

// Pairs' diagrams and matchings are put on the page up to this many shapes, their meshes up to
// this many shapes and drawn vertices in all.
constexpr int kDetailedShapesLimit = 60;
constexpr int kMeshShapesLimit = 12;
constexpr long long kMeshVerticesLimit = 150000;

void writeCollectionPage(std::ostream& out, const CollectionReport& collection);

}  // namespace varnholt::report
