// The graph store: construction, edge operations and diagnostic dumps.
#include "varnholt/store/graph.h"

#include <cmath>
#include <fstream>
#include <iostream>

namespace varnholt {

using std::string;
using std::vector;

namespace {

// A neighbour list longer than this is indexed for addEdge's duplicate test: a scan of a short
// list costs less than a hash lookup, and a mesh's degrees are small.
constexpr size_t kIndexedDegree = 32;

// addEdge's append of (b, w) to a's list; a list that grows long gets its index, and keeps it.
void appendNeighbor(Graph& g, int a, int b, double w) {
  vector<Vertex>& list = g.adjLists[a].neighbors;
  list.emplace_back(b, w);
  if (list.size() <= kIndexedDegree) return;
  const auto indexed = g.longNeighborLists.find(a);
  if (indexed != g.longNeighborLists.end()) {
    indexed->second.insert(b);
    return;
  }
  std::unordered_set<int>& ids = g.longNeighborLists[a];
  for (const Vertex& entry : list) ids.insert(entry.id);
}

}  // namespace

double computePointDistance(const Point3D& p, const Point3D& q) {
  const double dx = p.x - q.x;
  const double dy = p.y - q.y;
  const double dz = p.z - q.z;
  return std::sqrt((dx * dx + dy * dy) + dz * dz);
}

DiagramTablesSlot::DiagramTablesSlot() = default;
DiagramTablesSlot::~DiagramTablesSlot() = default;
DiagramTablesSlot::DiagramTablesSlot(const DiagramTablesSlot&) {}
DiagramTablesSlot& DiagramTablesSlot::operator=(const DiagramTablesSlot&) {
  tables_.reset();
  return *this;
}
DiagramTablesSlot::DiagramTablesSlot(DiagramTablesSlot&&) noexcept = default;
DiagramTablesSlot& DiagramTablesSlot::operator=(DiagramTablesSlot&&) noexcept = default;
void DiagramTablesSlot::clear() { tables_.reset(); }

Graph::Graph(int n, double delta, int faces)
    : vertexNum(n), faceNum(faces), adjLists(n), delta(delta), baseIndex(n, -1) {}

void Graph::setVP(vector<Point3D> points) { VP = std::move(points); }

void Graph::addEdge(int a, int b, double w) {
  if (isNeighbor(a, b) || a == b) return;
  diagramTables.clear();
  totalEdgeLength += w;
  appendNeighbor(*this, a, b, w);
  appendNeighbor(*this, b, a, w);
  ++edgeNum;
}

void Graph::addDirectedEdge(int a, int b) {
  diagramTables.clear();
  adjLists[a].neighbors.emplace_back(b, 1.0);
  const auto indexed = longNeighborLists.find(a);
  if (indexed != longNeighborLists.end()) indexed->second.insert(b);
  ++edgeNum;
}

void Graph::deleteDirectedEdge(int a, int b) {
  diagramTables.clear();
  vector<Vertex>& list = adjLists[a].neighbors;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->id == b) {
      list.erase(it);
      break;
    }
  }
  // Another entry of b may remain; the list is scanned again until addEdge indexes it anew.
  longNeighborLists.erase(a);
  --edgeNum;
}

void Graph::inverseDirectedEdge(int a, int b) {
  deleteDirectedEdge(a, b);
  addDirectedEdge(b, a);
}

bool Graph::isNeighbor(int a, int b) {
  if (!longNeighborLists.empty()) {
    const auto indexed = longNeighborLists.find(a);
    if (indexed != longNeighborLists.end()) return indexed->second.count(b) != 0;
  }
  for (const Vertex& entry : adjLists[a].neighbors)
    if (entry.id == b) return true;
  return false;
}

void Graph::printGraph() {
  for (int i = 0; i < vertexNum; ++i) {
    std::cout << "AdjList of Vertex " << i << std::endl;
    std::cout << "head";
    for (const Vertex& entry : adjLists[i].neighbors) std::cout << " -> " << entry.id;
    std::cout << std::endl;
  }
}

void Graph::outputWeightedGraph(string fileName) {
  std::ofstream out(fileName);
  out << vertexNum << std::endl;
  for (int i = 0; i < vertexNum; ++i)
    for (const Vertex& entry : adjLists[i].neighbors)
      if (entry.id > i) out << "(" << i << " , " << entry.id << ") --- " << entry.weight << std::endl;
}

void Graph::printHeightVal() {
  for (int i = 0; i < vertexNum; ++i)
    std::cout << i << "'s height value: " << adjLists[i].height << std::endl;
  std::cout << std::endl;
  std::cout << "Max Height: " << maxHeight << std::endl << std::endl;
}

}  // namespace varnholt
