// Grid graphs: vertex (c, r) is c + r * cols. Each vertex in turn adds the edge to its right
// neighbour, then to the one below, then (with diagonals) to the one below on the right, so
// that a weight drawn per edge falls on the same edge on every run.
#pragma once

#include "varnholt/store/graph.h"

#include <functional>

enum class GridSide { Right, Down, Diagonal };

// The weight of the edge from vertex v to its neighbour on `side`, asked once per edge in the
// order the edges are added.
using GridWeight = std::function<double(int v, GridSide side)>;

// A grid of cols x rows vertices; with diagonals, each cell is split into two triangles, as a
// mesh has it (six neighbours inside), and the graph counts those faces.
inline Graph gridGraph(int cols, int rows, double delta, const GridWeight& weight,
                       bool diagonals = false) {
  const int faces = diagonals ? 2 * (cols - 1) * (rows - 1) : 0;
  Graph g(cols * rows, delta, faces);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const int v = c + r * cols;
      if (c + 1 < cols) g.addEdge(v, v + 1, weight(v, GridSide::Right));
      if (r + 1 < rows) g.addEdge(v, v + cols, weight(v, GridSide::Down));
      if (diagonals && c + 1 < cols && r + 1 < rows)
        g.addEdge(v, v + cols + 1, weight(v, GridSide::Diagonal));
    }
  return g;
}

// A grid of unit edges: many equal distances, so that far ends and coverings depend on the
// order of ties.
inline Graph unitGrid(int cols, int rows, double delta) {
  return gridGraph(cols, rows, delta, [](int, GridSide) { return 1.0; });
}
