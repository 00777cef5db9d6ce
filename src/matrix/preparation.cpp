// The preparation of one shape, in varnholt's order: diameter, covering, rows, diagrams.
#include "preparation.h"

#include "shape_random.h"

namespace {

// The graph's results, copied out before the graph and its rows go.
PreparedShape keepResults(Graph& graph) {
  PreparedShape shape;
  shape.vertexCount = graph.vertexNum;
  shape.edgeCount = graph.edgeNum;
  shape.faceCount = graph.faceNum;
  shape.diameter = graph.diameter;
  shape.avgEdgeLength = graph.avgEdgeLength;
  shape.epsilon = graph.epsilon;
  shape.infinity = graph.infinity;
  shape.basePoints = graph.basePoints;
  shape.diagrams.reserve(graph.basePoints.size());
  shape.numH0s.reserve(graph.basePoints.size());
  for (int v : graph.basePoints) {
    graph.computeDiagram(v);
    shape.diagrams.push_back(graph.diagram);
    shape.numH0s.push_back(graph.numH0);
  }
  return shape;
}

}  // namespace

long long PreparedShape::diagramPoints() const {
  long long points = 0;
  for (const Diagram& diagram : diagrams) points += static_cast<long long>(diagram.size());
  return points;
}

PreparedShape prepareShape(const ShapeEntry& shape, double delta, uint64_t seed) {
  Graph graph = readConnectedMesh(shape.path, delta);
  graph.computeDiameter();
  ShapeRandom random(seed, shape.position);
  const int start = static_cast<int>(random.draw() % static_cast<unsigned long>(graph.vertexNum));
  graph.sampleBasePoints(start, random);
  graph.computeShortestDistanceDj();
  return keepResults(graph);
}
