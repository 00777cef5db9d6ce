// Uses the installed library: the Varnholt distance of a regular tetrahedron and itself, whose
// four vertices all look alike, is 0 whichever base points are drawn.
// Every public header is included, so that each is shown to build from the installed ones alone.
//   consumer RESULT_FILE
#include <varnholt/bottleneck/bottleneck.h>
#include <varnholt/geodesics/geodesics.h>
#include <varnholt/geodesics/shape_random.h>
#include <varnholt/mesh/fnv1a.h>
#include <varnholt/mesh/mesh_reader.h>
#include <varnholt/persistence/persistence.h>
#include <varnholt/search/prepared_shape.h>
#include <varnholt/store/graph.h>
#include <varnholt/system/errors.h>
#include <varnholt/system/worker_threads.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

Graph regularTetrahedron() {
  const std::vector<varnholt::Point3D> corners = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
  const int faces[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
  const double delta = 0.5;
  Graph graph(static_cast<int>(corners.size()), delta, 4);
  graph.setVP(corners);
  for (const auto& face : faces)
    for (int side = 0; side < 3; ++side) {
      const int a = face[side], b = face[(side + 1) % 3];
      graph.addEdge(a, b, varnholt::computePointDistance(corners[a], corners[b]));
    }
  return graph;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: consumer RESULT_FILE\n";
    return 2;
  }
  std::string resultFile = argv[1];
  Graph first = regularTetrahedron();
  Graph second = regularTetrahedron();
  const double distance = first.computeVarnholtDistance(second, resultFile);
  return distance == 0.0 ? 0 : 1;
}
