// Shortest-path distances, the diameter estimate and base-point sampling.
#include "graph.h"
#include "worker_threads.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <sstream>

#include <unistd.h>

namespace {

// Search states of one shortest-path run.
constexpr char kUnseen = 0;
constexpr char kQueued = 1;  // its handle slot is valid and its row entry is its tentative distance
constexpr char kFinal = 2;

constexpr double kBytesPerGB = 1e9;
constexpr double kBytesPerMB = 1e6;

[[noreturn]] void endNotConnected() {
  std::cout << "not connected!" << std::endl;
  std::exit(-1);
}

// A run that met a vertex it cannot reach, on a worker thread: the process ends from the
// calling thread once every worker has stopped.
struct NotConnected {};

string describeSize(double bytes) {
  std::ostringstream text;
  if (bytes >= kBytesPerGB)
    text << std::llround(bytes / kBytesPerGB) << " GB";
  else
    text << std::llround(bytes / kBytesPerMB) << " MB";
  return text.str();
}

GraphError rowsUnavailable(size_t baseCount, int vertexNum) {
  const double bytes = static_cast<double>(baseCount) * vertexNum * sizeof(double);
  std::ostringstream text;
  text << "cannot allocate the distance rows: " << baseCount
       << (baseCount == 1 ? " base point x " : " base points x ") << vertexNum
       << " vertices need " << describeSize(bytes) << " (" << sizeof(double)
       << " bytes each); use a larger delta";
  return GraphError(text.str());
}

// The machine's memory in bytes, or 0 where the C library cannot tell (there, as on 32-bit
// Windows, an allocation beyond what can be had fails by itself).
double physicalMemoryBytes() {
#if defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) return static_cast<double>(pages) * pageSize;
#endif
  return 0.0;
}

// Linux grants allocations beyond its memory and then kills the process that fills them, so
// rows that cannot fit the machine are refused before they are made.
void checkRowsFitMemory(size_t newRows, size_t baseCount, int vertexNum) {
  const double needed = static_cast<double>(newRows) * vertexNum * sizeof(double);
  const double available = physicalMemoryBytes();
  if (available > 0 && needed > available) {
    GraphError tooLarge = rowsUnavailable(baseCount, vertexNum);
    throw GraphError(string(tooLarge.what()) + " (the machine has " + describeSize(available) +
                     ")");
  }
}

// Row r of `rows`, made (all unset) the first time a base point needs it. Rows are made in
// base-point order, so the rows that exist are always rows 0 to rows.size() - 1.
vector<double>& distanceRow(vector<vector<double>>& rows, size_t r, int vertexNum) {
  if (r == rows.size()) rows.emplace_back(vertexNum, kUnsetDistance);
  return rows[r];
}

// Every vertex's neighbours and edge lengths in insertion order, packed into one array each, so
// that a run reads them without a jump per vertex. Made once for all runs of a call.
struct PackedEdges {
  explicit PackedEdges(const vector<AdjList>& adjLists) : start(adjLists.size() + 1, 0) {
    for (size_t v = 0; v < adjLists.size(); ++v)
      start[v + 1] = start[v] + static_cast<int>(adjLists[v].neighbors.size());
    ids.reserve(start.back());
    weights.reserve(start.back());
    for (const AdjList& list : adjLists)
      for (const Vertex& entry : list.neighbors) {
        ids.push_back(entry.id);
        weights.push_back(entry.weight);
      }
  }
  int vertexCount() const { return static_cast<int>(start.size()) - 1; }

  vector<int> start;  // edges of v: start[v] .. start[v + 1] - 1
  vector<int> ids;
  vector<double> weights;
};

// Heap nodes of one thread's runs: a free list over blocks that live as long as the pool, so a
// run that pushes and pops every vertex takes its nodes from those of the runs before it. Only
// memory comes from here; the heap's order of operations is its own.
class NodePool {
 public:
  NodePool() = default;
  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;
  void* take(size_t bytes) {
    if (!free_) addBlock(bytes);
    FreeNode* node = free_;
    free_ = node->next;
    return node;
  }
  void give(void* p) {
    FreeNode* node = static_cast<FreeNode*>(p);
    node->next = free_;
    free_ = node;
  }

 private:
  struct FreeNode {
    FreeNode* next;
  };
  static constexpr size_t kNodesPerBlock = 1024;
  void addBlock(size_t bytes) {
    const size_t stride = (std::max(bytes, sizeof(FreeNode)) + alignof(std::max_align_t) - 1) /
                          alignof(std::max_align_t) * alignof(std::max_align_t);
    blocks_.emplace_back(new std::max_align_t[stride * kNodesPerBlock / sizeof(std::max_align_t)]);
    char* const base = reinterpret_cast<char*>(blocks_.back().get());
    for (size_t i = kNodesPerBlock; i-- > 0;) give(base + i * stride);
  }
  vector<std::unique_ptr<std::max_align_t[]>> blocks_;
  FreeNode* free_ = nullptr;
};

// The pool of the run on this thread; set only while a run's heap exists, so that each node is
// given back to the pool it came from.
thread_local NodePool* currentNodePool = nullptr;

template <typename T>
struct PooledNodeAllocator {
  using value_type = T;
  PooledNodeAllocator() noexcept = default;
  template <typename U>
  PooledNodeAllocator(const PooledNodeAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n != 1) return static_cast<T*>(::operator new(n * sizeof(T)));
    return static_cast<T*>(currentNodePool->take(sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n != 1) {
      ::operator delete(p);
      return;
    }
    currentNodePool->give(p);
  }
  template <typename U>
  bool operator==(const PooledNodeAllocator<U>&) const noexcept { return true; }
  template <typename U>
  bool operator!=(const PooledNodeAllocator<U>&) const noexcept { return false; }
};

// Makes `pool` the thread's pool for as long as it lives.
struct PoolInUse {
  explicit PoolInUse(NodePool& pool) : previous(currentNodePool) { currentNodePool = &pool; }
  ~PoolInUse() { currentNodePool = previous; }
  PoolInUse(const PoolInUse&) = delete;
  PoolInUse& operator=(const PoolInUse&) = delete;
  NodePool* const previous;
};

// The Fibonacci heap of the program's runs, its nodes from the thread's pool.
using PooledNodeHeap =
    boost::heap::fibonacci_heap<node, boost::heap::compare<mycomparison>,
                                boost::heap::allocator<PooledNodeAllocator<node>>>;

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

// Dijkstra from `source` into `row`. Returns the vertex finalised last with its distance; throws
// NotConnected when some vertex cannot be reached. Every push, pop and decrease is part of the
// result: among equal distances the heap's order decides which vertex comes out last. A queued
// vertex's row entry holds the distance its queue node holds, so a test reads the row, not the
// node; the value finally written is the one popped, as before.
node runShortestPaths(const PackedEdges& edges, int source, ShortestPathWork& work,
                      vector<double>& row) {
  const int vertexNum = edges.vertexCount();
  const int* const start = edges.start.data();
  const int* const ids = edges.ids.data();
  const double* const weights = edges.weights.data();
  const PoolInUse inUse(work.pool);
  PooledNodeHeap& queue = work.queue;
  auto& handles = work.handles;
  vector<char>& state = work.state;
  queue.clear();
  std::fill(state.begin(), state.end(), kUnseen);
  row[source] = 0;
  handles[source] = queue.push(node(source, 0));
  state[source] = kQueued;
  int remaining = vertexNum;
  while (true) {
    const node closest = queue.top();
    queue.pop();
    --remaining;
    row[closest.id] = closest.dist;
    state[closest.id] = kFinal;
    if (remaining == 0) return closest;
    const double reached = closest.dist;
    for (int e = start[closest.id]; e < start[closest.id + 1]; ++e) {
      const int w = ids[e];
      const char seen = state[w];
      if (seen == kFinal) continue;
      const double candidate = reached + weights[e];
      if (seen == kQueued) {
        if (row[w] > candidate) {
          row[w] = candidate;
          (*handles[w]).dist = candidate;
          queue.decrease(handles[w]);
        }
      } else {
        row[w] = candidate;
        handles[w] = queue.push(node(w, candidate));
        state[w] = kQueued;
      }
    }
    if (queue.empty()) throw NotConnected{};
  }
}

// A vertex appended twice keeps its later base-point number.
void appendBasePoint(vector<int>& basePoints, vector<int>& baseIndex, int v) {
  basePoints.push_back(v);
  baseIndex[v] = static_cast<int>(basePoints.size()) - 1;
}

}  // namespace

namespace {

// computeShortestDistanceDj's work; a graph in pieces throws NotConnected.
void makeRows(Graph& g) {
  const size_t baseCount = g.basePoints.size();
  const int vertexNum = g.vertexNum;
  vector<vector<double>>& rows = g.shortestDist;
  if (baseCount > rows.size()) checkRowsFitMemory(baseCount - rows.size(), baseCount, vertexNum);
  try {
    // All rows before any run, in base-point order, so that a base-point count beyond memory
    // fails here and not on some thread.
    rows.reserve(baseCount);
    for (size_t r = 0; r < baseCount; ++r) distanceRow(rows, r, vertexNum);
  } catch (const std::bad_alloc&) {
    vector<vector<double>>().swap(rows);  // give the memory back to report the failure
    throw rowsUnavailable(baseCount, vertexNum);
  }

  // The runs are independent; each keeps the vertex it finalised last.
  const int threads = workersFor(baseCount, workerThreadCount());
  vector<std::unique_ptr<ShortestPathWork>> work(threads);
  vector<node> last(baseCount, node(-1, 0.0));
  {
    const PackedEdges edges(g.adjLists);
    runTasks(baseCount, threads, [&](int worker, size_t r) {
      if (!work[worker]) work[worker] = std::make_unique<ShortestPathWork>(vertexNum);
      last[r] = runShortestPaths(edges, g.basePoints[r], *work[worker], rows[r]);
    });
  }
  work.clear();
  // In base-point order, as one run after the other would: only the vertex finalised last is
  // compared, and strictly, so among equal distances the heap's order decides the far end.
  for (size_t r = 0; r < baseCount; ++r) {
    if (last[r].dist > g.diameter) {
      g.diameter = last[r].dist;
      g.farthestVertex = last[r].id;
    }
  }
  const double diameter = g.diameter;
  runTasks(baseCount, threads, [&](int, size_t r) {
    vector<double>& row = rows[r];
    for (int v = 0; v < vertexNum; ++v) row[v] = row[v] / diameter;
  });
  g.avgEdgeLength = (g.totalEdgeLength / static_cast<double>(g.edgeNum)) / g.diameter;
  g.epsilon = g.avgEdgeLength / kEpsilonDivisor;
}

// computeDiameter's work; a graph in pieces throws NotConnected.
double sweepDiameter(Graph& g) {
  if (g.vertexNum < 2)
    throw GraphError("a graph needs at least 2 vertices to have a diameter; this one has " +
                     std::to_string(g.vertexNum));
  g.basePoints.push_back(0);
  g.baseIndex[0] = 0;
  makeRows(g);
  if (g.diameter == 0.0)
    throw GraphError("the diameter is 0: every vertex lies at distance 0 from vertex 0, so "
                     "distances cannot be given as fractions of it");
  g.basePoints.clear();
  g.basePoints.push_back(g.farthestVertex);
  g.baseIndex[g.farthestVertex] = 0;
  makeRows(g);
  return g.diameter;
}

}  // namespace

void Graph::computeShortestDistanceDj() {
  try {
    makeRows(*this);
  } catch (const NotConnected&) {
    endNotConnected();
  }
}

double Graph::computeDiameter() {
  try {
    return sweepDiameter(*this);
  } catch (const NotConnected&) {
    endNotConnected();
  }
}

void computeDiameters(Graph& g1, Graph& g2) {
  Graph* const graphs[] = {&g1, &g2};
  try {
    runTasks(2, workerThreadCount(), [&](int, size_t i) { sweepDiameter(*graphs[i]); });
  } catch (const NotConnected&) {
    endNotConnected();
  }
}

namespace {

// The tables of the range searches of one covering, made once; each search resets what it
// wrote, so a search costs what it reaches, not the size of the graph.
struct RangeSearchWork {
  RangeSearchWork(int vertexNum, double infinity)
      : handles(vertexNum), dist(vertexNum, infinity), queued(vertexNum, 0), infinity(infinity) {}
  ~RangeSearchWork() {
    const PoolInUse inUse(pool);
    queue.clear();
  }
  NodePool pool;  // outlives the heap, and is the thread's pool whenever the heap is touched
  PooledNodeHeap queue;
  vector<PooledNodeHeap::handle_type> handles;
  vector<double> dist;
  vector<char> queued;
  vector<int> touched;  // vertices whose dist and queued entries the search wrote
  const double infinity;
};

// The vertices within `delta` (a fraction of `diameter`) of v, in the order the search
// finalises them, into `inRange`.
void findInRange(const vector<AdjList>& adjLists, double delta, double diameter, int v,
                 RangeSearchWork& work, vector<int>& inRange) {
  const PoolInUse inUse(work.pool);
  PooledNodeHeap& queue = work.queue;
  auto& handles = work.handles;
  vector<double>& dist = work.dist;
  vector<char>& queued = work.queued;
  inRange.clear();
  queue.clear();
  handles[v] = queue.push(node(v, 0));
  dist[v] = 0;
  queued[v] = 1;
  work.touched.push_back(v);
  while (!queue.empty()) {
    const int b = queue.top().id;
    queue.pop();
    // Vertices leave in order of distance: the first one out of range ends the search.
    if (!(delta > dist[b] / diameter)) break;
    inRange.push_back(b);
    for (const Vertex& entry : adjLists[b].neighbors) {
      const int w = entry.id;
      const double candidate = dist[b] + entry.weight;
      if (!(dist[w] > candidate)) continue;
      if (queued[w]) {
        (*handles[w]).dist = candidate;
        queue.decrease(handles[w]);
      } else {
        handles[w] = queue.push(node(w, candidate));
        queued[w] = 1;
        work.touched.push_back(w);
      }
      dist[w] = candidate;
    }
  }
  for (const int w : work.touched) {
    dist[w] = work.infinity;
    queued[w] = 0;
  }
  work.touched.clear();
}

// The uncovered vertices of a covering, in id order: the k-th of them is found in O(log n)
// (a Fenwick tree of counts), where walking an ordered set would take k steps.
class UncoveredVertices {
 public:
  explicit UncoveredVertices(int n) : present_(n, 1), tree_(n + 1, 0), count_(n) {
    for (int i = 1; i <= n; ++i) {
      tree_[i] += 1;
      const int parent = i + (i & -i);
      if (parent <= n) tree_[parent] += tree_[i];
    }
    for (highBit_ = 1; highBit_ * 2 <= n; highBit_ *= 2) {
    }
  }
  bool empty() const { return count_ == 0; }
  size_t size() const { return static_cast<size_t>(count_); }
  void erase(int v) {
    if (!present_[v]) return;
    present_[v] = 0;
    --count_;
    for (int i = v + 1; i < static_cast<int>(tree_.size()); i += i & -i) --tree_[i];
  }
  // The uncovered vertex with k uncovered vertices of smaller id (k < size()).
  int kth(size_t k) const {
    int position = 0;
    long long left = static_cast<long long>(k);
    for (int step = highBit_; step > 0; step /= 2) {
      const int next = position + step;
      if (next < static_cast<int>(tree_.size()) && tree_[next] <= left) {
        position = next;
        left -= tree_[next];
      }
    }
    return position;  // the tree is 1-based: position + 1 holds vertex id `position`
  }

 private:
  vector<char> present_;
  vector<int> tree_;
  int count_;
  int highBit_ = 1;
};

}  // namespace

vector<int> Graph::computeNeighborInRange(int v) {
  RangeSearchWork work(vertexNum, infinity);
  vector<int> inRange;
  findInRange(adjLists, delta, diameter, v, work, inRange);
  return inRange;
}

namespace {

// The program's own draws: the C library's generator, reseeded from the clock in seconds.
struct ClockSeededRand : RandomSource {
  void reseed() override { srand(time(NULL)); }
  unsigned long draw() override { return static_cast<unsigned long>(rand()); }
};

}  // namespace

void Graph::sampleBasePoints(int start) {
  ClockSeededRand clockSeeded;
  sampleBasePoints(start, clockSeeded);
}

void Graph::sampleBasePoints(int start, RandomSource& random) {
  // With an empty range the uncovered set would never shrink and the covering never end.
  if (!(delta > 0.0) || !(diameter > 0.0)) {
    std::ostringstream text;
    text << "cannot sample base points with delta " << delta << " and diameter " << diameter
         << ": both must be above 0";
    throw GraphError(text.str());
  }
  UncoveredVertices remaining(vertexNum);
  RangeSearchWork work(vertexNum, infinity);
  vector<int> covered;
  int cur = start;
  random.reseed();
  while (!remaining.empty()) {
    appendBasePoint(basePoints, baseIndex, cur);
    findInRange(adjLists, delta, diameter, cur, work, covered);
    for (int v : covered) remaining.erase(v);
    if (remaining.empty()) break;
    const size_t k = random.draw() % remaining.size();
    cur = remaining.kth(k);
  }
}

void Graph::sampleBasePoints() {
  // Meant for a graph without base points: the base-point number of a vertex is its id.
  for (int v = 0; v < vertexNum; ++v) {
    basePoints.push_back(v);
    baseIndex[v] = v;
  }
}

void Graph::sampleBasePointsWODeg2() {
  for (int v = 0; v < vertexNum; ++v)
    if (adjLists[v].neighbors.size() > 2) appendBasePoint(basePoints, baseIndex, v);
}

void Graph::sampleBasePoints(string fileName) {
  std::ifstream in(fileName);
  if (!in.is_open()) {
    std::cout << "can't open sample points file" << std::endl;
    return;
  }
  int count = 0;
  if (!(in >> count) || count < 0)
    throw GraphError(fileName + ": the sample points file must begin with a count of 0 or more");
  // The whole list is read before any base point is appended, so a bad file appends nothing.
  vector<int> ids;
  for (int i = 0; i < count; ++i) {
    int id = 0;
    if (!(in >> id))
      throw GraphError(fileName + ": sample point " + std::to_string(i) + " of " +
                       std::to_string(count) + " is missing or not a number");
    if (id < 0 || id >= vertexNum)
      throw GraphError(fileName + ": sample point " + std::to_string(i) + ": vertex id " +
                       std::to_string(id) + " is outside 0.." + std::to_string(vertexNum - 1));
    ids.push_back(id);
  }
  for (int id : ids) appendBasePoint(basePoints, baseIndex, id);
}
