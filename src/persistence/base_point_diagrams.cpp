// The distance rows and the diagrams of every base point of one or more graphs: with the rows
// held in memory when they fit, else streamed, each row made twice and never kept.
#include "varnholt/store/graph.h"

#include "varnholt/persistence/diagram_builder.h"
#include "varnholt/geodesics/distance_rows.h"
#include "varnholt/system/memory_headroom.h"
#include "varnholt/persistence/neighbor_table.h"
#include "varnholt/system/worker_threads.h"
#include "varnholt/persistence/persistence.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace varnholt {

using std::vector;

using persistence::DiagramBuilder;
using persistence::DiagramResult;
using persistence::NeighborTable;

namespace {

const char* const kRowsSetting = "VARNHOLT_ROWS";  // "streamed": never hold the rows
const char* const kStreamedSetting = "streamed";

RowsRoute chosenRoute(RowsRoute route) {
  if (route != RowsRoute::Automatic) return route;
  const char* const setting = std::getenv(kRowsSetting);
  if (setting && std::strcmp(setting, kStreamedSetting) == 0) return RowsRoute::Streamed;
  return RowsRoute::Automatic;
}

// Holds g's rows when they fit what can be had beside the working tables of the threads that
// make them and their diagrams, and they can be had; a graph whose rows exist already keeps
// them. Rows held before count as what this process holds.
bool holdRows(Graph& g, RowsRoute route) {
  const size_t baseCount = g.basePoints.size();
  const size_t madeRows = g.shortestDist.size();
  if (madeRows < baseCount) {
    if (route == RowsRoute::Streamed) return false;
    const int workers = workersFor(baseCount, workerThreadCount());
    const double workerBytes =
        std::max(memory::kRunBytesPerVertex, memory::kDiagramBytesPerVertex) * g.vertexNum;
    if (!rows::rowsFitMemory(static_cast<double>(baseCount - madeRows), g.vertexNum, workers,
                             workerBytes))
      return false;
  }
  try {
    g.shortestDist.reserve(baseCount);
    while (g.shortestDist.size() < baseCount)
      g.shortestDist.emplace_back(g.vertexNum, kUnsetDistance);
  } catch (const std::bad_alloc&) {
    vector<vector<double>>().swap(g.shortestDist);
    return false;
  }
  return true;
}

// One thread's tables of the second pass: a run, the row it leaves, a diagram builder.
struct StreamWork {
  StreamWork(int vertexNum, const NeighborTable& neighbors)
      : run(vertexNum), row(vertexNum), builder(neighbors) {}
  rows::LocalRunWork run;
  vector<double> row;
  DiagramBuilder builder;
  DiagramResult result;
};

// The diagrams of g's base points with no row held: each row is made again, divided by the
// final diameter as the held rows are, and turned into its diagram on the same thread.
void streamDiagrams(const Graph& g, const rows::LocalEdges& graph, const DiagramLists& lists,
                    ProgressObserver* observer, long long& done) {
  const size_t count = g.basePoints.size();
  const NeighborTable neighbors(g.adjLists);
  const int threads = memory::workersThatFit(count, workerThreadCount(),
                                             memory::kStreamBytesPerVertex * g.vertexNum);
  vector<std::unique_ptr<StreamWork>> work(threads);
  vector<Diagram> diagrams(count);
  vector<DiagramVertices> vertices(count);
  vector<int> numH0s(count);
  const long long before = done;
  runTasks(
      count, threads,
      [&](int worker, size_t r) {
        if (!work[worker]) work[worker] = std::make_unique<StreamWork>(g.vertexNum, neighbors);
        StreamWork& w = *work[worker];
        const int v = g.basePoints[r];
        rows::runLocalShortestPaths(graph, v, w.run);
        rows::copyRow(graph, w.run, g.diameter, w.row.data());
        w.builder.build(v, w.row, g.epsilon, g.avgEdgeLength, w.result);
        diagrams[r] = std::move(w.result.diagram);
        vertices[r] = std::move(w.result.vertices);
        numH0s[r] = w.result.numH0;
      },
      [&](size_t finished) {
        if (observer) observer->advanced(before + static_cast<long long>(finished));
      });
  work.clear();
  for (size_t r = 0; r < count; ++r) {
    lists.diagrams->push_back(std::move(diagrams[r]));
    if (lists.vertices) lists.vertices->push_back(std::move(vertices[r]));
    lists.numH0s->push_back(numH0s[r]);
  }
  done = before + static_cast<long long>(count);
}

long long basePointCount(const vector<GraphDiagrams>& graphs) {
  long long count = 0;
  for (const GraphDiagrams& entry : graphs)
    count += static_cast<long long>(entry.graph->basePoints.size());
  return count;
}

}  // namespace

void computeBasePointDiagrams(const vector<GraphDiagrams>& graphs, ProgressObserver* observer,
                              RowsRoute route) {
  route = chosenRoute(route);
  const long long steps = basePointCount(graphs);
  vector<std::unique_ptr<rows::LocalEdges>> streamed(graphs.size());

  if (observer) observer->phaseStarted(Phase::DistanceRows, steps);
  long long done = 0;
  for (size_t i = 0; i < graphs.size(); ++i) {
    Graph& g = *graphs[i].graph;
    if (holdRows(g, route)) {
      g.computeShortestDistanceDj(observer, done);
      continue;
    }
    // The first pass keeps only each row's largest entry: the diameter that divides every row
    // depends on all of them.
    vector<vector<double>>().swap(g.shortestDist);  // the double sweep's row is no row of these
    streamed[i] = std::make_unique<rows::LocalEdges>(g.adjLists);
    rows::foldRowMaxima(g, rows::rowMaxima(g, *streamed[i], nullptr, observer, done));
    done += static_cast<long long>(g.basePoints.size());
  }
  if (observer) observer->phaseFinished(Phase::DistanceRows);

  if (observer) observer->phaseStarted(Phase::Diagrams, steps);
  done = 0;
  for (size_t i = 0; i < graphs.size(); ++i) {
    Graph& g = *graphs[i].graph;
    const DiagramLists& lists = graphs[i].lists;
    if (streamed[i]) {
      streamDiagrams(g, *streamed[i], lists, observer, done);
      streamed[i].reset();
    } else {
      vector<DiagramVertices> unwanted;
      g.appendAllDiagrams(*lists.diagrams, lists.vertices ? *lists.vertices : unwanted,
                          *lists.numH0s, observer, done);
    }
  }
  if (observer) observer->phaseFinished(Phase::Diagrams);
}

}  // namespace varnholt
