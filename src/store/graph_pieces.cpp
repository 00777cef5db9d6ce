// The components of a graph, counted to explain a run that stops at a graph in pieces.
#include "varnholt/store/graph_pieces.h"

#include "varnholt/store/position_key.h"

#include <algorithm>
#include <functional>
#include <sstream>
#include <unordered_set>

namespace varnholt {

namespace {

constexpr std::size_t kLargestNamed = 3;  // the sizes a message names

// The vertices reached from `start` are marked and counted.
int markComponent(const Graph& graph, int start, std::vector<char>& reached,
                  std::vector<int>& queue) {
  queue.assign(1, start);
  reached[start] = 1;
  for (std::size_t next = 0; next < queue.size(); ++next)
    for (const Vertex& entry : graph.adjLists[queue[next]].neighbors)
      if (!reached[entry.id]) {
        reached[entry.id] = 1;
        queue.push_back(entry.id);
      }
  return static_cast<int>(queue.size());
}

int countPositions(const std::vector<Point3D>& points) {
  std::unordered_set<PositionKey, PositionKeyHash> seen;
  for (const Point3D& p : points) seen.insert(PositionKey::of(p));
  return static_cast<int>(seen.size());
}

}  // namespace

GraphPieces findPieces(const Graph& graph) {
  GraphPieces pieces;
  pieces.vertexCount = graph.vertexNum;
  std::vector<char> reached(graph.vertexNum, 0);
  std::vector<int> queue;
  for (int v = 0; v < graph.vertexNum; ++v) {
    if (reached[v]) continue;
    if (v > 0 && pieces.unreached < 0) pieces.unreached = v;
    pieces.sizes.push_back(markComponent(graph, v, reached, queue));
  }
  pieces.count = static_cast<int>(pieces.sizes.size());
  std::sort(pieces.sizes.begin(), pieces.sizes.end(), std::greater<int>());
  // A graph without its points (one built edge by edge) has no copies to tell of.
  pieces.distinctPositions = graph.VP.size() == static_cast<std::size_t>(graph.vertexNum)
                                 ? countPositions(graph.VP)
                                 : graph.vertexNum;
  return pieces;
}

std::string describePieces(const GraphPieces& pieces) {
  std::ostringstream text;
  text << "cannot be reached from vertex 0; the graph is not connected: " << pieces.count
       << " pieces, ";
  const std::size_t named = std::min(pieces.sizes.size(), kLargestNamed);
  if (named < pieces.sizes.size()) text << "the largest ";
  text << "of ";
  for (std::size_t i = 0; i < named; ++i)
    text << (i == 0 ? "" : i + 1 == named ? " and " : ", ") << pieces.sizes[i];
  text << " vertices";
  if (pieces.distinctPositions < pieces.vertexCount)
    text << "; the mesh holds unwelded copies (" << pieces.vertexCount << " vertices at "
         << pieces.distinctPositions << " positions)";
  return text.str();
}

}  // namespace varnholt
