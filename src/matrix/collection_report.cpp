/*
 * Gathers names, preparations, re-read meshes and pair results into the report library's
 * structures and writes them out as one page. The meshes are loaded first, so a changed file
 * throws before anything reaches the stream. Two shapes end at the pair page; otherwise the matrix
 * is also clustered and scaled for the collection page.
 */
#include "collection_report.h"

#include "heatmap.h"
#include "matrix_error.h"
#include "mds.h"
#include "varnholt/report/report_page.h"

#include <memory>

using namespace varnholt;

namespace {

VarnholtSearchResult searchResultOf(const PairResult& pair) {
  return {pair.distance, pair.firstVertex, pair.secondVertex, pair.comparisons};
}

// The collection's meshes for drawing, when the page will carry them.
std::vector<Mesh> meshesToDraw(const std::vector<ShapeEntry>& shapes) {
  std::vector<Mesh> meshes;
  // Two shapes get their meshes whatever the limit is; a larger collection over it yields an empty
  // vector, which the caller turns into null mesh pointers.
  if (shapes.size() > 2 && static_cast<int>(shapes.size()) > report::kMeshShapesLimit) return meshes;
  for (const ShapeEntry& s : shapes) {
    Mesh mesh = readMesh(s.path);
    if (hashMesh(mesh) != s.contentHash)
      throw MatrixError(s.path + ": the mesh changed while the run read it; run again");
    meshes.push_back(std::move(mesh));
  }
  return meshes;
}

}  // namespace

void writeReportPage(std::ostream& out, const std::vector<ShapeEntry>& shapes,
                     const std::vector<const PreparedShape*>& prepared,
                     const DistanceMatrix& matrix) {
  const std::vector<Mesh> meshes = meshesToDraw(shapes);
  std::vector<report::ReportShape> reported;
  // `prepared` must be parallel to `shapes`. The mesh pointers stay valid because `meshes` is
  // const and outlives both page writers.
  for (size_t s = 0; s < shapes.size(); ++s)
    reported.push_back({shapes[s].name, prepared[s], meshes.empty() ? nullptr : &meshes[s]});
  if (shapes.size() == 2) {
    report::writePairPage(out, reported[0], reported[1], searchResultOf(matrix.pairs().front()));
    return;
  }
  report::CollectionReport collection;
  collection.shapes = reported;
  for (const PairResult& pair : matrix.pairs()) collection.pairs.push_back(searchResultOf(pair));
  // Order and merges must come from the same tree to fit together.
  const Dendrogram tree = averageLinkageTree(matrix);
  collection.order = tree.order;
  for (const Merge& m : tree.merges) collection.merges.push_back({m.first, m.second, m.height});
  collection.mds = classicalMds(matrix);
  collection.colourTop = colourScaleTop(matrix);
  report::writeCollectionPage(out, collection);
}
