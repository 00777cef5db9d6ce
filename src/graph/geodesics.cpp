// Shortest-path distances, the diameter estimate and base-point sampling.
#include "graph.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <new>
#include <set>
#include <sstream>

namespace {

using HandleSlots = vector<NodeHeap::handle_type>;

// Search states of one shortest-path run.
constexpr char kUnseen = 0;
constexpr char kQueued = 1;  // its handle slot is valid
constexpr char kFinal = 2;

constexpr double kBytesPerGB = 1e9;
constexpr double kBytesPerMB = 1e6;

[[noreturn]] void endNotConnected() {
  std::cout << "not connected!" << std::endl;
  std::exit(-1);
}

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

// Row r of `rows`, made (all unset) the first time a base point needs it. Rows are made in
// base-point order, so the rows that exist are always rows 0 to rows.size() - 1.
vector<double>& distanceRow(vector<vector<double>>& rows, size_t r, int vertexNum) {
  if (r == rows.size()) rows.emplace_back(vertexNum, kUnsetDistance);
  return rows[r];
}

// Dijkstra from `source` into `row`. Returns the vertex finalised last with its distance; ends
// the process when some vertex cannot be reached. Every push, pop and decrease is part of the
// result: among equal distances the heap's order decides which vertex comes out last.
node runShortestPaths(const vector<AdjList>& adjLists, int source, NodeHeap& queue,
                      HandleSlots& handles, vector<double>& row) {
  const int vertexNum = static_cast<int>(adjLists.size());
  queue.clear();
  vector<char> state(vertexNum, kUnseen);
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
    for (const Vertex& entry : adjLists[closest.id].neighbors) {
      const int w = entry.id;
      if (state[w] == kFinal) continue;
      const double candidate = row[closest.id] + entry.weight;
      if (state[w] == kQueued) {
        if ((*handles[w]).dist > candidate) {
          (*handles[w]).dist = candidate;
          queue.decrease(handles[w]);
        }
      } else {
        handles[w] = queue.push(node(w, candidate));
        state[w] = kQueued;
      }
    }
    if (queue.empty()) endNotConnected();
  }
}

// A vertex appended twice keeps its later base-point number.
void appendBasePoint(vector<int>& basePoints, vector<int>& baseIndex, int v) {
  basePoints.push_back(v);
  baseIndex[v] = static_cast<int>(basePoints.size()) - 1;
}

}  // namespace

void Graph::computeShortestDistanceDj() {
  const size_t baseCount = basePoints.size();
  NodeHeap queue;
  HandleSlots handles(vertexNum);
  try {
    // All row slots up front, so that a base-point count far beyond memory fails here.
    shortestDist.reserve(baseCount);
  } catch (const std::bad_alloc&) {
    throw rowsUnavailable(baseCount, vertexNum);
  }
  for (size_t r = 0; r < baseCount; ++r) {
    vector<double>* row = nullptr;
    try {
      row = &distanceRow(shortestDist, r, vertexNum);
    } catch (const std::bad_alloc&) {
      vector<vector<double>>().swap(shortestDist);  // give the memory back to report the failure
      throw rowsUnavailable(baseCount, vertexNum);
    }
    const node last = runShortestPaths(adjLists, basePoints[r], queue, handles, *row);
    // Only the vertex finalised last is compared, and strictly: among equal distances the
    // heap's order decides the far end.
    if (last.dist > diameter) {
      diameter = last.dist;
      farthestVertex = last.id;
    }
  }
  for (size_t r = 0; r < baseCount; ++r)
    for (int v = 0; v < vertexNum; ++v) shortestDist[r][v] = shortestDist[r][v] / diameter;
  avgEdgeLength = (totalEdgeLength / static_cast<double>(edgeNum)) / diameter;
  epsilon = avgEdgeLength / kEpsilonDivisor;
}

double Graph::computeDiameter() {
  if (vertexNum < 2)
    throw GraphError("a graph needs at least 2 vertices to have a diameter; this one has " +
                     std::to_string(vertexNum));
  basePoints.push_back(0);
  baseIndex[0] = 0;
  computeShortestDistanceDj();
  if (diameter == 0.0)
    throw GraphError("the diameter is 0: every vertex lies at distance 0 from vertex 0, so "
                     "distances cannot be given as fractions of it");
  basePoints.clear();
  basePoints.push_back(farthestVertex);
  baseIndex[farthestVertex] = 0;
  computeShortestDistanceDj();
  return diameter;
}

vector<int> Graph::computeNeighborInRange(int v) {
  vector<int> inRange;
  NodeHeap queue;
  HandleSlots handles(vertexNum);
  vector<double> dist(vertexNum, infinity);
  vector<bool> queued(vertexNum, false);
  handles[v] = queue.push(node(v, 0));
  dist[v] = 0;
  queued[v] = true;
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
        queued[w] = true;
      }
      dist[w] = candidate;
    }
  }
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
  std::set<int> remaining;
  for (int v = 0; v < vertexNum; ++v) remaining.insert(remaining.end(), v);
  int cur = start;
  random.reseed();
  while (!remaining.empty()) {
    appendBasePoint(basePoints, baseIndex, cur);
    for (int covered : computeNeighborInRange(cur)) remaining.erase(covered);
    if (remaining.empty()) break;
    const size_t k = random.draw() % remaining.size();
    cur = *std::next(remaining.begin(), k);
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
