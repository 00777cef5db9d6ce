// The preparation of one shape, in varnholt's order: diameter, covering, rows, diagrams.
#include "preparation.h"

#include "shape_random.h"

PreparedShape prepareShape(const ShapeEntry& shape, double delta, uint64_t seed) {
  Graph graph = takeConnectedGraph(shape, delta);
  graph.computeDiameter();
  ShapeRandom random(seed, shape.position);
  const int start = static_cast<int>(random.draw() % static_cast<unsigned long>(graph.vertexNum));
  graph.sampleBasePoints(start, random);
  return prepareShape(graph);
}
