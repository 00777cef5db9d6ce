// computeDiagram and appendAllDiagrams: the diagrams the program uses, from the packed tables
// of diagram_builder.h, one base point on the calling thread or all of them on workers.
#include "varnholt/store/graph.h"

#include "varnholt/persistence/diagram_builder.h"
#include "varnholt/system/memory_headroom.h"
#include "varnholt/persistence/neighbor_table.h"
#include "varnholt/system/worker_threads.h"

#include <algorithm>
#include <memory>

namespace varnholt {

using std::pair;
using std::vector;

using persistence::DiagramBuilder;
using persistence::DiagramResult;
using persistence::NeighborTable;

namespace {

constexpr size_t kBasePointsPerBuilder = 12;

}  // namespace

// The packed tables computeDiagram keeps between calls.
struct DiagramTables {
  explicit DiagramTables(const vector<AdjList>& adjLists)
      : neighbors(adjLists), builder(neighbors) {}
  NeighborTable neighbors;
  DiagramBuilder builder;
  DiagramResult result;
};

void DiagramTablesSlot::set(std::unique_ptr<DiagramTables> tables) {
  tables_ = {tables.release(), [](DiagramTables* owned) { delete owned; }};
}

void Graph::computeDiagram(int v) {
  curBase = v;
  if (!diagramTables.get()) diagramTables.set(std::make_unique<DiagramTables>(adjLists));
  DiagramTables& tables = *diagramTables.get();
  DiagramResult& result = tables.result;
  tables.builder.build(v, shortestDist[baseIndex[v]], epsilon, avgEdgeLength, result);
  maxHeight = result.maxHeight;
  maxVertex = result.maxVertex;
  pairsH0 = result.pairsH0;
  pairVerticesH0 = result.pairVerticesH0;
  pairsH1 = result.pairsH1;
  pairVerticesH1 = result.pairVerticesH1;
  diagram = result.diagram;
  diagramVertices = result.vertices;
  numH0 = result.numH0;
}

void Graph::appendAllDiagrams(vector<Diagram>& diagrams, vector<DiagramVertices>& vertices,
                              vector<int>& numH0s, ProgressObserver* observer, long long& done) {
  const size_t count = basePoints.size();
  const NeighborTable neighbors(adjLists);
  // A builder's tables take about five distance rows on a mesh (its neighbour lists by rank
  // are three); with one thread per kBasePointsPerBuilder base points at most, all of them stay
  // within half the rows they read.
  const size_t builderLimit = std::max<size_t>(1, count / kBasePointsPerBuilder);
  const int threads = memory::workersThatFit(std::min(count, builderLimit), workerThreadCount(),
                                             memory::kDiagramBytesPerVertex * vertexNum);
  vector<std::unique_ptr<DiagramBuilder>> builders(threads);
  vector<DiagramResult> results(count);
  const long long before = done;
  runTasks(
      count, threads,
      [&](int worker, size_t r) {
        if (!builders[worker]) builders[worker] = std::make_unique<DiagramBuilder>(neighbors);
        const int v = basePoints[r];
        DiagramResult& result = results[r];
        builders[worker]->build(v, shortestDist[baseIndex[v]], epsilon, avgEdgeLength, result);
        // Only the diagram is kept: the pair lists go with the working state.
        vector<pair<double, double>>().swap(result.pairsH0);
        vector<pair<int, int>>().swap(result.pairVerticesH0);
        vector<pair<double, double>>().swap(result.pairsH1);
        vector<pair<int, int>>().swap(result.pairVerticesH1);
      },
      [&](size_t finished) {
        if (observer) observer->advanced(before + static_cast<long long>(finished));
      });
  builders.clear();
  for (DiagramResult& result : results) {
    diagrams.push_back(std::move(result.diagram));
    vertices.push_back(std::move(result.vertices));
    numH0s.push_back(result.numH0);
  }
  done = before + static_cast<long long>(count);
}

}  // namespace varnholt
