// Views of single base points: one distance run and one diagram each.
#include "varnholt/report/base_point_views.h"

#include "varnholt/persistence/diagram_builder.h"
#include "varnholt/geodesics/distance_rows.h"
#include "varnholt/persistence/neighbor_table.h"

namespace varnholt::report {

struct BasePointViewer::Tables {
  explicit Tables(Graph built)
      : graph(std::move(built)), edges(graph.adjLists), work(graph.vertexNum),
        neighbors(graph.adjLists), builder(neighbors) {}
  Graph graph;
  rows::LocalEdges edges;
  rows::LocalRunWork work;
  persistence::NeighborTable neighbors;
  persistence::DiagramBuilder builder;
};

BasePointViewer::BasePointViewer(const Mesh& mesh, const PreparedShape& prepared)
    : prepared_(prepared),
      tables_(std::make_unique<Tables>(buildMeshGraph(mesh, 1.0, "the mesh of a report"))) {}

BasePointViewer::~BasePointViewer() = default;

BasePointView BasePointViewer::view(VertexId basePoint) {
  Tables& t = *tables_;
  BasePointView view;
  view.vertex = basePoint;
  view.heights.resize(static_cast<size_t>(t.graph.vertexNum));
  // The rows are divided by the diameter of the whole preparation, whatever row raised it.
  rows::runLocalShortestPaths(t.edges, basePoint, t.work);
  rows::copyRow(t.edges, t.work, prepared_.diameter, view.heights.data());
  persistence::DiagramResult result;
  t.builder.build(basePoint, view.heights, prepared_.epsilon, prepared_.avgEdgeLength, result);
  view.diagram = std::move(result.diagram);
  view.vertices = std::move(result.vertices);
  view.numH0 = result.numH0;
  return view;
}

}  // namespace varnholt::report
