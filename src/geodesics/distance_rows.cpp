// Shortest-path distance rows and the double-sweep diameter.
#include "varnholt/store/graph.h"
#include "varnholt/store/graph_pieces.h"
#include "varnholt/geodesics/distance_rows.h"
#include "varnholt/geodesics/relaxation.h"
#include "varnholt/system/memory_headroom.h"
#include "varnholt/store/packed_edges.h"
#include "varnholt/geodesics/pooled_heap.h"
#include "varnholt/system/worker_threads.h"
#include "varnholt/geodesics/geodesics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <sstream>

namespace varnholt {

using std::pair;
using std::string;
using std::vector;

namespace {

// Search states of one shortest-path run.
constexpr char kUnseen = 0;
constexpr char kQueued = 1;  // its handle slot is valid and its row entry is its tentative distance
constexpr char kFinal = 2;

constexpr double kBytesPerGB = 1e9;
constexpr double kBytesPerMB = 1e6;

string describeSize(double bytes) {
  std::ostringstream text;
  if (bytes >= kBytesPerGB)
    text << std::llround(bytes / kBytesPerGB) << " GB";
  else
    text << std::llround(bytes / kBytesPerMB) << " MB";
  return text.str();
}

// The refusal of rows that cannot be had; `available`, when known, is what could be had.
MemoryError rowsUnavailable(size_t baseCount, int vertexNum, double available = 0) {
  const double bytes = static_cast<double>(baseCount) * vertexNum * sizeof(double);
  std::ostringstream text;
  text << "cannot allocate the distance rows: " << baseCount
       << (baseCount == 1 ? " base point x " : " base points x ") << vertexNum
       << " vertices need " << describeSize(bytes) << " (" << sizeof(double) << " bytes each)";
  if (available > 0) text << " and " << describeSize(available) << " can be had";
  text << "; use a larger delta";
  return MemoryError(text.str());
}

// Linux grants allocations beyond what can be had and then kills the process that fills them
// (at the machine's memory or its cgroup's limit), so rows that cannot fit are refused before
// they are made.
void checkRowsFitMemory(size_t newRows, size_t baseCount, int vertexNum) {
  const double needed = static_cast<double>(newRows) * vertexNum * sizeof(double);
  const double available = memory::currentRoom().smaller();
  if (needed > available) throw rowsUnavailable(baseCount, vertexNum, available);
}

// Row r of `rows`, made (all unset) the first time a base point needs it. Rows are made in
// base-point order, so the rows that exist are always rows 0 to rows.size() - 1.
vector<double>& distanceRow(vector<vector<double>>& rows, size_t r, int vertexNum) {
  if (r == rows.size()) rows.emplace_back(vertexNum, kUnsetDistance);
  return rows[r];
}

// The tables of one shortest-path run, made once per thread and reused by its runs. The pool
// outlives the heap, and is the thread's pool whenever the heap is touched.
struct ShortestPathWork {
  explicit ShortestPathWork(int vertexNum) : handles(vertexNum), state(vertexNum) {}
  ~ShortestPathWork() {
    const PoolInUse inUse(pool);
    queue.clear();
  }
  NodePool pool;
  PooledNodeHeap queue;
  vector<PooledNodeHeap::handle_type> handles;
  vector<char> state;
};

// The run from `source` stopped with its queue empty: the vertex of smallest id it did not
// reach is the one named.
[[noreturn]] void throwUnreached(const vector<char>& state, int source) {
  const int vertexCount = static_cast<int>(state.size());
  const int unreached = static_cast<int>(std::find_if(state.begin(), state.end(),
                                                      [](char s) { return s != kFinal; }) -
                                         state.begin());
  throw GraphNotConnected(0, unreached, source, vertexCount);
}

// Dijkstra from `source` into `row`. Returns the vertex finalised last with its distance; throws
// GraphNotConnected when some vertex cannot be reached. Every push, pop and decrease is part of
// the result: among equal distances the heap's order decides which vertex comes out last. A
// queued vertex's row entry holds the distance its queue node holds, so a test reads the row,
// not the node; the value finally written is the one popped, as before.
// runShortestPaths' search: the Fibonacci heap, its handles, and the row.
struct FibonacciSearch {
  PooledNodeHeap& heap;
  vector<PooledNodeHeap::handle_type>& handles;
  char* state;
  double* row;
  bool isFinal(int w) const { return state[w] == kFinal; }
  bool isQueued(int w) const { return state[w] == kQueued; }
  double tentative(int w) const { return row[w]; }
  void queue(int w, double distance) {
    row[w] = distance;
    handles[w] = heap.push(node(w, distance));
    state[w] = kQueued;
  }
  void lower(int w, double distance) {
    row[w] = distance;
    (*handles[w]).dist = distance;
    heap.decrease(handles[w]);
  }
};

node runShortestPaths(const PackedEdges& edges, int source, ShortestPathWork& work,
                      vector<double>& row) {
  const int vertexNum = edges.vertexCount();
  const EdgeArrays arrays(edges);
  const PoolInUse inUse(work.pool);
  FibonacciSearch search{work.queue, work.handles, work.state.data(), row.data()};
  work.queue.clear();
  std::fill(work.state.begin(), work.state.end(), kUnseen);
  search.queue(source, 0);
  int remaining = vertexNum;
  while (true) {
    const node closest = work.queue.top();
    work.queue.pop();
    --remaining;
    row[closest.id] = closest.dist;
    work.state[closest.id] = kFinal;
    if (remaining == 0) return closest;
    relaxEdges(search, arrays, closest.id, closest.dist);
    if (work.queue.empty()) throwUnreached(work.state, source);
  }
}

}  // namespace

namespace rows {

namespace {

// The most buckets a ring may have (its vectors' heads take 24 bytes each per thread), and the
// most buckets a row may pass, per vertex: an empty bucket costs a test, a vertex a relaxation.
constexpr double kMostRingBuckets = 1 << 16;
constexpr double kRingStepsPerVertex = 4;

size_t powerOfTwoAtLeast(double count) {
  size_t power = 1;
  while (static_cast<double>(power) < count) power *= 2;
  return power;
}

}  // namespace

LocalEdges::LocalEdges(const vector<AdjList>& adjLists, double diameter)
    : edges(adjLists, breadthFirstOrder(adjLists, local), local) {
  if (edges.weights.empty() || !(diameter > 0)) return;
  const auto [shortest, longest] = std::minmax_element(edges.weights.begin(), edges.weights.end());
  if (!(*shortest > 0) || !std::isfinite(*longest)) return;
  const double width = *shortest / 2;
  // The queued distances lie within the longest edge of the bucket being emptied.
  const double span = *longest / width + 3;
  const double steps = 2 * diameter / width;
  if (span > kMostRingBuckets || steps > kRingStepsPerVertex * edges.vertexCount()) return;
  bucketWidth = width;
  ringBuckets = powerOfTwoAtLeast(span);
}

// Dijkstra from vertex `source` over the renumbered graph into work.dist; returns the largest
// distance. Any queue that pops a smallest key gives these distances bit for bit: each is the
// smallest of the same sums, whichever of two equal keys leaves first. Throws GraphNotConnected
// when some vertex cannot be reached.
namespace {

// What the searches of runLocalShortestPaths share: every vertex counts as queued at its
// distance, the unreached ones at infinity, so an edge only ever lowers a distance, and the
// queue keeps a lowered vertex's earlier entries until it is final. A final vertex's distance is
// never above the sum of a later one's and an edge, so the relaxation needs no test of it: the
// test per edge took 10 % of a run. `Search` gives lower(w, distance).
template <typename Search>
struct QueuedAtItsDistance {
  double* dist;
  bool isFinal(int) const { return false; }
  bool isQueued(int) const { return true; }
  double tentative(int w) const { return dist[w]; }
  void queue(int w, double distance) { static_cast<Search*>(this)->lower(w, distance); }
};

// The radix heap's search.
struct LocalSearch : QueuedAtItsDistance<LocalSearch> {
  RadixQueue& radix;
  void lower(int w, double distance) {
    dist[w] = distance;
    radix.push(w, distance);
  }
};

// The ring's search: Dial's buckets, each half the shortest edge wide, over the distances
// (bucket floor(distance / width), which keeps the order of distances). An edge from the bucket
// being emptied reaches a later bucket (the distance grows by two widths at least, and the
// rounding of the sum and of the product moves it by far less than one), so no vertex in that
// bucket can lower another one there: each is final when it leaves, in whatever order. The
// distances are those of any other queue, bit for bit.
struct RingSearch : QueuedAtItsDistance<RingSearch> {
  vector<vector<int>>& ring;
  size_t mask;
  double perBucket;  // 1 / the bucket width
  size_t queued = 0;
  void lower(int w, double distance) {
    dist[w] = distance;
    ring[static_cast<size_t>(distance * perBucket) & mask].push_back(w);
    ++queued;
  }
};

// The vertices finished, and the largest distance, of a run from vertex `first` (new number).
pair<int, double> runOnRadixHeap(const LocalEdges& graph, int first, LocalRunWork& work) {
  const EdgeArrays arrays(graph.edges);
  LocalSearch search{{work.dist.data()}, work.queue};
  const char* const state = work.state.data();
  const auto isFinal = [state](int v) { return state[v] == kFinal; };
  work.queue.clear();
  search.queue(first, 0);
  int finished = 0;
  double farthest = 0;
  for (int v; (v = work.queue.pop(search.dist, isFinal)) >= 0;) {
    work.state[v] = kFinal;
    ++finished;
    farthest = search.dist[v];
    relaxEdges(search, arrays, v, farthest);
  }
  return {finished, farthest};
}

pair<int, double> runOnRing(const LocalEdges& graph, int first, LocalRunWork& work) {
  const EdgeArrays arrays(graph.edges);
  if (work.ring.size() != graph.ringBuckets) work.ring.assign(graph.ringBuckets, {});
  RingSearch search{{work.dist.data()}, work.ring, graph.ringBuckets - 1, 1 / graph.bucketWidth};
  char* const state = work.state.data();
  search.queue(first, 0);
  int finished = 0;
  double farthest = 0;
  for (size_t bucket = 0; search.queued > 0; ++bucket) {
    vector<int>& entries = work.ring[bucket & search.mask];
    while (!entries.empty()) {
      const int v = entries.back();
      entries.pop_back();
      --search.queued;
      if (state[v] == kFinal) continue;
      state[v] = kFinal;
      ++finished;
      const double reached = search.dist[v];
      farthest = std::max(farthest, reached);
      relaxEdges(search, arrays, v, reached);
    }
  }
  return {finished, farthest};
}

}  // namespace

double runLocalShortestPaths(const LocalEdges& graph, int source, LocalRunWork& work) {
  const int vertexNum = graph.edges.vertexCount();
  std::fill(work.state.begin(), work.state.end(), kUnseen);
  std::fill(work.dist.begin(), work.dist.end(), std::numeric_limits<double>::infinity());
  const int first = graph.local[source];
  const auto [finished, farthest] = graph.bucketWidth > 0 ? runOnRing(graph, first, work)
                                                          : runOnRadixHeap(graph, first, work);
  if (finished < vertexNum) {
    vector<char> byId(vertexNum);
    for (int v = 0; v < vertexNum; ++v) byId[v] = work.state[graph.local[v]];
    throwUnreached(byId, source);
  }
  return farthest;
}

void copyRow(const LocalEdges& graph, const LocalRunWork& work, double scale, double* row) {
  const int vertexNum = static_cast<int>(graph.local.size());
  const int* const local = graph.local.data();
  const double* const dist = work.dist.data();
  for (int v = 0; v < vertexNum; ++v) row[v] = dist[local[v]] / scale;
}

namespace {

// Raises g.diameter to each row's largest distance in base-point order, as one run after the
// other would; returns the last row that raised it, or the row count when none did.
size_t raiseDiameter(Graph& g, const vector<double>& farthest) {
  size_t lastRaise = farthest.size();
  for (size_t r = 0; r < farthest.size(); ++r)
    if (farthest[r] > g.diameter) {
      g.diameter = farthest[r];
      lastRaise = r;
    }
  return lastRaise;
}

// The Fibonacci heap's far end of base point r's row: only there is the choice among equal
// distances seen (farthestVertex, and through it base point 0 of the double sweep).
int fibonacciFarEnd(const Graph& g, size_t r) {
  const PackedEdges edges(g.adjLists);
  ShortestPathWork work(g.vertexNum);
  vector<double> row(g.vertexNum);
  return runShortestPaths(edges, g.basePoints[r], work, row).id;
}

}  // namespace

void setEdgeScales(Graph& g) {
  g.avgEdgeLength = (g.totalEdgeLength / static_cast<double>(g.edgeNum)) / g.diameter;
  g.epsilon = g.avgEdgeLength / kEpsilonDivisor;
}

void foldRowMaxima(Graph& g, const vector<double>& farthest) {
  const size_t lastRaise = raiseDiameter(g, farthest);
  if (lastRaise < farthest.size()) g.farthestVertex = fibonacciFarEnd(g, lastRaise);
  setEdgeScales(g);
}

vector<double> rowMaxima(const Graph& g, const LocalEdges& graph,
                         const std::function<void(size_t, const LocalRunWork&)>& useRow,
                         ProgressObserver* observer, long long done) {
  const size_t baseCount = g.basePoints.size();
  const int threads = memory::workersThatFit(baseCount, workerThreadCount(),
                                             memory::kRunBytesPerVertex * g.vertexNum);
  vector<std::unique_ptr<LocalRunWork>> work(threads);
  vector<double> farthest(baseCount, 0.0);
  runTasks(
      baseCount, threads,
      [&](int worker, size_t r) {
        if (!work[worker]) work[worker] = std::make_unique<LocalRunWork>(g.vertexNum);
        farthest[r] = runLocalShortestPaths(graph, g.basePoints[r], *work[worker]);
        if (useRow) useRow(r, *work[worker]);
      },
      [&](size_t finished) {
        if (observer) observer->advanced(done + static_cast<long long>(finished));
      });
  return farthest;
}

bool rowsFitMemory(double rowCount, int vertexNum, int workers, double workerBytes) {
  const double rowBytes = rowCount * vertexNum * sizeof(double);
  return memory::fitsRoom(memory::currentRoom(), rowBytes, workers, workerBytes);
}

}  // namespace rows

namespace {

using rows::LocalEdges;
using rows::LocalRunWork;

// A lone row, as the sweeps make: the Fibonacci heap's run gives its far end with the row.
void makeLoneRow(Graph& g) {
  vector<double>& row = g.shortestDist[0];
  const PackedEdges edges(g.adjLists);
  ShortestPathWork work(g.vertexNum);
  const node last = runShortestPaths(edges, g.basePoints[0], work, row);
  if (last.dist > g.diameter) {
    g.diameter = last.dist;
    g.farthestVertex = last.id;
  }
  const double diameter = g.diameter;
  for (double& entry : row) entry = entry / diameter;
  rows::setEdgeScales(g);
}

// computeShortestDistanceDj's work: the rows not yet made are made (all unset) first, then
// every row is computed; observer->advanced(done + rows finished) after each row the calling
// thread finished.
void makeRows(Graph& g, ProgressObserver* observer, long long done) {
  const size_t baseCount = g.basePoints.size();
  const int vertexNum = g.vertexNum;
  vector<vector<double>>& held = g.shortestDist;
  if (baseCount > held.size()) checkRowsFitMemory(baseCount - held.size(), baseCount, vertexNum);
  try {
    // All rows before any run, in base-point order, so that a base-point count beyond memory
    // fails here and not on some thread.
    held.reserve(baseCount);
    for (size_t r = 0; r < baseCount; ++r) distanceRow(held, r, vertexNum);
  } catch (const std::bad_alloc&) {
    vector<vector<double>>().swap(held);  // give the memory back to report the failure
    throw rowsUnavailable(baseCount, vertexNum);
  }
  if (baseCount == 1) {
    makeLoneRow(g);
    return;
  }
  vector<double> farthest;
  {
    const LocalEdges graph(g.adjLists, g.diameter);
    farthest = rows::rowMaxima(
        g, graph,
        [&](size_t r, const LocalRunWork& work) {
          rows::copyRow(graph, work, 1.0, held[r].data());
        },
        observer, done);
  }
  rows::foldRowMaxima(g, farthest);
  const double diameter = g.diameter;
  const int divisionWorkers = memory::workersThatFit(baseCount, workerThreadCount(), 0);
  runTasks(baseCount, divisionWorkers, [&](int, size_t r) {
    vector<double>& row = held[r];
    for (int v = 0; v < vertexNum; ++v) row[v] = row[v] / diameter;
  });
}

string describeNotConnected(int graphNumber, int vertex, int source, int vertexCount) {
  std::ostringstream text;
  if (graphNumber > 0)
    text << "graph " << graphNumber << " (" << vertexCount << " vertices)";
  else
    text << "the graph of " << vertexCount << " vertices";
  text << " is not connected: vertex " << vertex << " cannot be reached from vertex " << source;
  return text.str();
}

}  // namespace

GraphNotConnected::GraphNotConnected(int graphNumber, int vertex, int source, int vertexCount,
                                     std::string pieces)
    : GraphError(describeNotConnected(graphNumber, vertex, source, vertexCount)),
      graphNumber(graphNumber),
      vertex(vertex),
      source(source),
      vertexCount(vertexCount),
      pieces(std::move(pieces)) {}

void Graph::computeShortestDistanceDj() { makeRows(*this, nullptr, 0); }

void Graph::computeShortestDistanceDj(ProgressObserver* progress, long long& done) {
  makeRows(*this, progress, done);
  done += static_cast<long long>(basePoints.size());
}

double Graph::computeDiameter() {
  if (vertexNum < 2)
    throw GraphError("a graph needs at least 2 vertices to have a diameter; this one has " +
                     std::to_string(vertexNum));
  basePoints.push_back(0);
  baseIndex[0] = 0;
  try {
    makeRows(*this, nullptr, 0);
  } catch (GraphNotConnected& inPieces) {
    // Only the first sweep can meet the pieces; the user is told how the graph falls apart.
    inPieces.pieces = describePieces(findPieces(*this));
    throw;
  }
  if (diameter == 0.0)
    throw GraphError("the diameter is 0: every vertex lies at distance 0 from vertex 0, so "
                     "distances cannot be given as fractions of it");
  basePoints.clear();
  basePoints.push_back(farthestVertex);
  baseIndex[farthestVertex] = 0;
  makeRows(*this, nullptr, 0);
  return diameter;
}

void computeDiameters(Graph& g1, Graph& g2) {
  Graph* const graphs[] = {&g1, &g2};
  runTasks(2, workerThreadCount(), [&](int, size_t i) {
    try {
      graphs[i]->computeDiameter();
    } catch (const GraphNotConnected& pieces) {
      throw GraphNotConnected(static_cast<int>(i) + 1, pieces.vertex, pieces.source,
                              pieces.vertexCount, pieces.pieces);
    }
  });
}

}  // namespace varnholt
