// What a page shows of one base point beyond its diagram's values: the height of every vertex,
// and for every diagram point the two vertices at which its heights are reached.
//
// The preparation keeps only the diagrams' values, so that a collection holds no rows; the
// few base points a page shows are computed again here, from the mesh and the preparation's
// diameter and tolerances, by the same distance run and diagram builder: the values are the
// preparation's, bit for bit, and the normal run pays nothing for them.
#pragma once

#include "varnholt/store/graph.h"
#include "varnholt/mesh/mesh_reader.h"
#include "varnholt/search/prepared_shape.h"

#include <memory>
#include <vector>

namespace varnholt::report {

struct BasePointView {
  VertexId vertex = 0;
  std::vector<double> heights;  // by vertex id: distance from the base point / diameter
  Diagram diagram;              // H0 points, the essential pair, then H1 points
  // Per point: the vertex where its first height is reached, then its second: an H0 point's
  // merge vertex and the top of its branch, the essential pair's base point and highest vertex,
  // an H1 point's lowest vertex of the cycle and the vertex where it closes.
  DiagramVertices vertices;
  int numH0 = 0;
};

// The graph of one mesh, built once for the views of several of its base points.
class BasePointViewer {
 public:
  // `mesh` is the mesh `prepared` was made from.
  BasePointViewer(const Mesh& mesh, const PreparedShape& prepared);
  ~BasePointViewer();
  BasePointViewer(const BasePointViewer&) = delete;
  BasePointViewer& operator=(const BasePointViewer&) = delete;

  BasePointView view(VertexId basePoint);

 private:
  struct Tables;
  const PreparedShape& prepared_;
  std::unique_ptr<Tables> tables_;
};

}  // namespace varnholt::report
