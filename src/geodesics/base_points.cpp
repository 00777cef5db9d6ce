// Base points: the range search and the random covering, and the other selections.
#include "varnholt/store/graph.h"
#include "varnholt/geodesics/pooled_heap.h"
#include "varnholt/geodesics/relaxation.h"

#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>

namespace varnholt {

using std::string;
using std::vector;

namespace {

// A vertex appended twice keeps its later base-point number.
void appendBasePoint(vector<int>& basePoints, vector<int>& baseIndex, int v) {
  basePoints.push_back(v);
  baseIndex[v] = static_cast<int>(basePoints.size()) - 1;
}

}  // namespace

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

// A range search as relaxEdges sees it. A vertex stays queued once it has left the queue: its
// distance is then final and no longer lowered, as no edge is shorter than 0.
struct RangeSearch {
  RangeSearchWork& work;
  bool isFinal(int) const { return false; }
  bool isQueued(int w) const { return work.queued[w] != 0; }
  double tentative(int w) const { return work.dist[w]; }
  void queue(int w, double distance) {
    work.handles[w] = work.queue.push(node(w, distance));
    work.queued[w] = 1;
    work.touched.push_back(w);
    work.dist[w] = distance;
  }
  void lower(int w, double distance) {
    (*work.handles[w]).dist = distance;
    work.queue.decrease(work.handles[w]);
    work.dist[w] = distance;
  }
};

// The vertices within `delta` (a fraction of `diameter`) of v, in the order the search
// finalises them, into `inRange`.
void findInRange(const vector<AdjList>& adjLists, double delta, double diameter, int v,
                 RangeSearchWork& work, vector<int>& inRange) {
  const PoolInUse inUse(work.pool);
  RangeSearch search{work};
  inRange.clear();
  work.queue.clear();
  search.queue(v, 0);
  while (!work.queue.empty()) {
    const int b = work.queue.top().id;
    work.queue.pop();
    // Vertices leave in order of distance: the first one out of range ends the search.
    if (!(delta > work.dist[b] / diameter)) break;
    inRange.push_back(b);
    relaxEdges(search, adjLists[b].neighbors, work.dist[b]);
  }
  for (const int w : work.touched) {
    work.dist[w] = work.infinity;
    work.queued[w] = 0;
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

}  // namespace varnholt
