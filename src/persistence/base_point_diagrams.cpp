// The distance rows and the diagrams of every base point of one or more graphs: with the rows
// held in memory when they fit, else the rows that fit held and the others streamed, each made
// twice and never kept.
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
const char* const kPartlyStreamedSetting = "partly";  // hold the first half only

RowsRoute chosenRoute(RowsRoute route) {
  if (route != RowsRoute::Automatic) return route;
  const char* const setting = std::getenv(kRowsSetting);
  if (setting && std::strcmp(setting, kStreamedSetting) == 0) return RowsRoute::Streamed;
  if (setting && std::strcmp(setting, kPartlyStreamedSetting) == 0)
    return RowsRoute::PartlyStreamed;
  return RowsRoute::Automatic;
}

// What one worker's tables take while rows are made and turned into diagrams.
double workerBytesOf(const Graph& g) {
  return std::max(memory::kRunBytesPerVertex, memory::kDiagramBytesPerVertex) * g.vertexNum;
}

// Holds g's rows when they fit what can be had beside the working tables of the threads that
// make them and their diagrams, and they can be had; a graph whose rows exist already keeps
// them. Rows held before count as what this process holds.
bool holdRows(Graph& g, RowsRoute route) {
  const size_t baseCount = g.basePoints.size();
  const size_t madeRows = g.shortestDist.size();
  if (madeRows < baseCount) {
    if (route == RowsRoute::Streamed) return false;
    if (route == RowsRoute::PartlyStreamed) return false;
    const int workers = workersFor(baseCount, workerThreadCount());
    if (!rows::rowsFitMemory(static_cast<double>(baseCount - madeRows), g.vertexNum, workers,
                             workerBytesOf(g)))
      return false;
  }
  try {
    // Filled on the worker threads: writing hundreds of megabytes of new pages on one thread
    // took a third of the rows' time on 15 threads.
    g.shortestDist.resize(baseCount);
    runTasks(baseCount - madeRows, workerThreadCount(), [&](int, size_t i) {
      g.shortestDist[madeRows + i].assign(g.vertexNum, kUnsetDistance);
    });
  } catch (const std::bad_alloc&) {
    vector<vector<double>>().swap(g.shortestDist);
    return false;
  }
  return true;
}

// The rows of g that are held while the others are streamed: the first of them, as many as fit
// what can be had beside the streamed route's workers (half of them at most when asked to
// stream partly, none when asked to stream). Each is made once, in the first pass.
vector<vector<double>> rowsToHold(const Graph& g, RowsRoute route) {
  const size_t baseCount = g.basePoints.size();
  size_t wanted = 0;
  if (route == RowsRoute::PartlyStreamed) wanted = baseCount / 2;
  if (route == RowsRoute::Automatic) wanted = baseCount;
  const int workers = workersFor(baseCount, workerThreadCount());
  const double workerBytes = memory::kStreamBytesPerVertex * g.vertexNum;
  // The most rows that fit: fitting is monotone in the count, so halve the range between.
  size_t fit = 0;
  for (size_t above = wanted + 1; above - fit > 1;) {
    const size_t middle = fit + (above - fit) / 2;
    if (rows::rowsFitMemory(static_cast<double>(middle), g.vertexNum, workers, workerBytes))
      fit = middle;
    else
      above = middle;
  }
  vector<vector<double>> held;
  try {
    held.reserve(fit);
    // Only reserved here: each is filled on the worker thread that makes it.
    while (held.size() < fit) {
      held.emplace_back();
      held.back().reserve(g.vertexNum);
    }
  } catch (const std::bad_alloc&) {
    // As many as could be had, less one for what the run still makes as it goes.
    if (!held.empty()) held.pop_back();
  }
  return held;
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

// The diagrams of g's base points: the rows of `held` (the first ones) divided by the final
// diameter in place, and the others made again, divided as the held rows are; each row is
// turned into its diagram on the thread that has it. (Letting each held row go after its
// diagram made the threads wait for one another's unmapping.)
void streamDiagrams(const Graph& g, const rows::LocalEdges& graph, vector<vector<double>>& held,
                    const DiagramLists& lists, ProgressObserver* observer, long long& done) {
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
        if (r < held.size()) {
          for (double& entry : held[r]) entry = entry / g.diameter;
          w.builder.build(v, held[r], g.epsilon, g.avgEdgeLength, w.result);
        } else {
          rows::runLocalShortestPaths(graph, v, w.run);
          rows::copyRow(graph, w.run, g.diameter, w.row.data());
          w.builder.build(v, w.row, g.epsilon, g.avgEdgeLength, w.result);
        }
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
  vector<vector<vector<double>>> held(graphs.size());  // of the graphs whose rows are streamed

  if (observer) observer->phaseStarted(Phase::DistanceRows, steps);
  long long done = 0;
  for (size_t i = 0; i < graphs.size(); ++i) {
    Graph& g = *graphs[i].graph;
    if (holdRows(g, route)) {
      g.computeShortestDistanceDj(observer, done);
      continue;
    }
    // The first pass keeps the rows that fit and of the others only their largest entries: the
    // diameter that divides every row depends on all of them.
    vector<vector<double>>().swap(g.shortestDist);  // the double sweep's row is no row of these
    held[i] = rowsToHold(g, route);
    streamed[i] = std::make_unique<rows::LocalEdges>(g.adjLists, g.diameter);
    const rows::LocalEdges& graph = *streamed[i];
    vector<vector<double>>& kept = held[i];
    rows::foldRowMaxima(
        g, rows::rowMaxima(
               g, graph,
               [&](size_t r, const rows::LocalRunWork& work) {
                 if (r >= kept.size()) return;
                 kept[r].resize(g.vertexNum);
                 rows::copyRow(graph, work, 1.0, kept[r].data());
               },
               observer, done));
    done += static_cast<long long>(g.basePoints.size());
  }
  if (observer) observer->phaseFinished(Phase::DistanceRows);

  if (observer) observer->phaseStarted(Phase::Diagrams, steps);
  done = 0;
  for (size_t i = 0; i < graphs.size(); ++i) {
    Graph& g = *graphs[i].graph;
    const DiagramLists& lists = graphs[i].lists;
    if (streamed[i]) {
      streamDiagrams(g, *streamed[i], held[i], lists, observer, done);
      streamed[i].reset();
      vector<vector<double>>().swap(held[i]);
    } else {
      vector<DiagramVertices> unwanted;
      g.appendAllDiagrams(*lists.diagrams, lists.vertices ? *lists.vertices : unwanted,
                          *lists.numH0s, observer, done);
    }
  }
  if (observer) observer->phaseFinished(Phase::Diagrams);
}

}  // namespace varnholt
