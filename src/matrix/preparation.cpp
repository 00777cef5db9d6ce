// The preparation of one shape, in varnholt's order: diameter, covering, rows, diagrams.
#include "preparation.h"

#include "matrix_error.h"
#include "varnholt/geodesics/shape_random.h"

using namespace varnholt;

PreparedShape prepareShape(const ShapeEntry& shape, double delta, uint64_t seed) {
  Graph graph = takeConnectedGraph(shape, delta);
  graph.computeDiameter();
  ShapeRandom random(seed, shape.contentHash);
  const int start = static_cast<int>(random.draw() % static_cast<unsigned long>(graph.vertexNum));
  graph.sampleBasePoints(start, random);
  // prepareShape makes the rows (held, or streamed when they do not fit) and the diagrams.
  try {
    return prepareShape(graph);
  } catch (const MemoryError& e) {
    // Rows beyond memory: every thread preparing a shape holds its rows at once.
    throw MatrixError(shape.path + ": " + e.what() +
                      "; or fewer --threads, since each thread preparing a shape holds its rows");
  }
}

PreparationKey preparationKey(const ShapeEntry& shape, uint64_t seed, double delta) {
  return {shape.contentHash, shape.contentBytes, seed, delta};
}
