// The preparation of one shape: what the pair searches need of it, made once per run.
#pragma once

#include "collection.h"
#include "graph.h"

#include <cstdint>
#include <vector>

// A shape after the double sweep, the covering, the distance rows and the diagram of every
// base point, with the rows gone: only what the search reads, and the counts the tables give.
struct PreparedShape {
  int vertexCount = 0;
  int edgeCount = 0;
  int faceCount = 0;
  double diameter = 0.0;       // mesh units
  double avgEdgeLength = 0.0;  // fraction of the diameter
  double epsilon = kInitialEpsilon;
  double infinity = std::numeric_limits<double>::max();
  std::vector<int> basePoints;    // vertex ids in sampling order; a vertex may come twice
  std::vector<Diagram> diagrams;  // by base-point number
  std::vector<int> numH0s;        // by base-point number: the H0 part, essential pair included

  // Memory the diagrams hold, for the cost estimates of the schedule.
  long long diagramPoints() const;
};

// Reads the mesh and prepares it the way varnholt prepares each of its graphs, the base points
// drawn from ShapeRandom(seed, shape.position): start vertex, then the covering.
PreparedShape prepareShape(const ShapeEntry& shape, double delta, uint64_t seed);
