// Times the diagrams of 100 base points against the distance rows they are built from.
//
// Usage: persistence_bench MESH.off
// Builds the graph of the mesh's triangle sides, takes every (V/100)-th vertex as a base
// point, times computeShortestDistanceDj for the 100 rows and computeDiagram for the 100
// base points, and prints both times and their ratio.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <string>

#include "varnholt/store/graph.h"

using namespace varnholt;

using std::string;
using std::vector;

namespace {

constexpr int kBasePointCount = 100;

// A strict OFF file (header "OFF", then "V F E", V positions, F faces "n a b c ..."), read
// into a graph with the sides of each face added as a-b, b-c, a-c, as the program does.
std::unique_ptr<Graph> readMesh(const string& path) {
  std::ifstream in(path);
  string magic;
  int vertexCount = 0;
  int faceCount = 0;
  if (!(in >> magic >> vertexCount >> faceCount) || magic != "OFF") {
    std::cerr << path << ": not an OFF file\n";
    return nullptr;
  }
  in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  vector<Point3D> points(vertexCount);
  for (Point3D& p : points) in >> p.x >> p.y >> p.z;
  auto graph = std::make_unique<Graph>(vertexCount, 0.1, faceCount);
  for (int f = 0; f < faceCount; ++f) {
    int corners = 0, a = 0, b = 0, c = 0;
    if (!(in >> corners >> a >> b >> c)) {
      std::cerr << path << ": face " << f << " cannot be read\n";
      return nullptr;
    }
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    graph->addEdge(a, b, computePointDistance(points[a], points[b]));
    graph->addEdge(b, c, computePointDistance(points[b], points[c]));
    graph->addEdge(a, c, computePointDistance(points[a], points[c]));
  }
  graph->setVP(points);
  return graph;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: persistence_bench MESH.off\n";
    return 2;
  }
  const std::unique_ptr<Graph> graph = readMesh(argv[1]);
  if (!graph) return 1;
  Graph& g = *graph;
  const int stride = std::max(1, g.vertexNum / kBasePointCount);
  for (int r = 0; r < kBasePointCount && r * stride < g.vertexNum; ++r) {
    g.basePoints.push_back(r * stride);
    g.baseIndex[r * stride] = r;
  }

  auto start = std::chrono::steady_clock::now();
  g.computeShortestDistanceDj();
  const double rowSeconds = secondsSince(start);

  long long points = 0;
  long long pointsH1 = 0;
  start = std::chrono::steady_clock::now();
  for (const int v : g.basePoints) {
    g.computeDiagram(v);
    points += static_cast<long long>(g.diagram.size());
    pointsH1 += static_cast<long long>(g.diagram.size()) - g.numH0;
  }
  const double diagramSeconds = secondsSince(start);

  std::cout << argv[1] << ": " << g.vertexNum << " vertices, " << g.edgeNum << " edges, "
            << g.basePoints.size() << " base points\n"
            << "distance rows: " << rowSeconds << " s\n"
            << "diagrams:      " << diagramSeconds << " s (" << points << " points, " << pointsH1
            << " one-dimensional)\n"
            << "diagrams / rows: " << diagramSeconds / rowSeconds << "\n";
  return 0;
}
