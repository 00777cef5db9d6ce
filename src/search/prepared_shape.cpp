// Prepared shapes: made from a graph, and searched two at a time.
#include "varnholt/search/prepared_shape.h"

#include "varnholt/search/hausdorff_search.h"
#include "varnholt/persistence/persistence.h"

#include <unordered_map>

namespace varnholt {

// Two passes: the first lets a later position overwrite an earlier one of the same vertex, the
// second reads back the position that survived. Base points {7, 4, 7} leave latest[7] = 2 and
// latest[4] = 1, so the numbers are {2, 1, 2}.
std::vector<BasePointNumber> laterNumbers(const std::vector<VertexId>& basePoints) {
  std::unordered_map<VertexId, BasePointNumber> latest;
  for (size_t r = 0; r < basePoints.size(); ++r)
    latest[basePoints[r]] = static_cast<BasePointNumber>(r);
  std::vector<BasePointNumber> numbers;
  numbers.reserve(basePoints.size());
  for (VertexId v : basePoints) numbers.push_back(latest[v]);
  return numbers;
}

namespace {

// Only the numbers are built here; the other three members refer into `shape`, which must outlive
// the returned side.
SearchSide sideOf(const PreparedShape& shape) {
  return {shape.basePoints, shape.diagrams, shape.numH0s, laterNumbers(shape.basePoints)};
}

}  // namespace

long long PreparedShape::diagramPoints() const {
  long long points = 0;
  for (const Diagram& diagram : diagrams) points += static_cast<long long>(diagram.size());
  return points;
}

PreparedShape prepareShape(Graph& graph) {
  PreparedShape shape;
  // No list is given for the vertex pairs, since a PreparedShape has no field for them.
  computeBasePointDiagrams({{&graph, {&shape.diagrams, nullptr, &shape.numH0s}}}, graph.observer);
  shape.vertexCount = graph.vertexNum;
  shape.edgeCount = graph.edgeNum;
  shape.faceCount = graph.faceNum;
  shape.diameter = graph.diameter;
  // Read after the diagrams are made: computing the distance rows sets avgEdgeLength and epsilon,
  // which before that hold their initial values.
  shape.avgEdgeLength = graph.avgEdgeLength;
  shape.epsilon = graph.epsilon;
  shape.infinity = graph.infinity;
  shape.basePoints = graph.basePoints;
  return shape;
}

VarnholtSearchResult searchVarnholtDistance(const PreparedShape& first,
                                            const PreparedShape& second,
                                            ProgressObserver* observer) {
  // Both temporary sides live until this call returns, so the search can hold references to them.
  return runHausdorffSearch(sideOf(first), sideOf(second), first.epsilon, first.infinity,
                            observer);
}

VarnholtSearchResult searchVarnholtDistance(const PreparedShape& first,
                                            const PreparedShape& second,
                                            ProgressObserver* observer, int threads) {
  return runHausdorffSearch(sideOf(first), sideOf(second), first.epsilon, first.infinity,
                            observer, threads);
}
}  // namespace varnholt
