// The views of single base points give the preparation's diagrams bit for bit, and each
// diagram point's vertices are where its two heights are reached.
#include "varnholt/report/base_point_views.h"

#include "varnholt/geodesics/shape_random.h"

#include <gtest/gtest.h>

#include <string>

using namespace varnholt;

namespace {

const std::string kExamples = std::string(VARNHOLT_SOURCE_DIR) + "/examples/";

struct Prepared {
  Mesh mesh;
  PreparedShape shape;
};

// Prepared as varnholt-matrix prepares it, seed 1.
Prepared prepare(const std::string& name, double delta) {
  Prepared p{readMesh(kExamples + name), {}};
  ShapeRandom random(1, hashMesh(p.mesh));
  Graph graph = buildMeshGraph(p.mesh, delta, name);
  graph.computeDiameter();
  graph.sampleBasePoints(static_cast<int>(random.draw() % graph.vertexNum), random);
  p.shape = prepareShape(graph);
  return p;
}

class BasePointViews : public ::testing::TestWithParam<std::string> {};

TEST_P(BasePointViews, GiveThePreparedDiagramsAndTheVerticesOfEveryHeight) {
  const Prepared p = prepare(GetParam(), 0.1);
  report::BasePointViewer viewer(p.mesh, p.shape);
  long long pointsChecked = 0;
  for (size_t r = 0; r < p.shape.basePoints.size(); ++r) {
    const VertexId base = p.shape.basePoints[r];
    const report::BasePointView view = viewer.view(base);
    if (view.vertex != base) FAIL() << r;
    // A vertex sampled twice keeps its later number's diagram; the views agree with it.
    EXPECT_EQ(view.diagram, p.shape.diagrams[r]) << "base point " << r;
    EXPECT_EQ(view.numH0, p.shape.numH0s[r]);
    ASSERT_EQ(view.vertices.size(), view.diagram.size());
    EXPECT_EQ(view.heights[base], 0.0);
    const auto& essential = view.vertices[view.numH0 - 1];
    EXPECT_EQ(essential.first, base);
    for (size_t k = 0; k < view.diagram.size(); ++k) {
      const auto [first, second] = view.vertices[k];
      EXPECT_EQ(view.heights[first], view.diagram[k].first) << "point " << k;
      EXPECT_EQ(view.heights[second], view.diagram[k].second) << "point " << k;
      ++pointsChecked;
    }
  }
  EXPECT_GE(pointsChecked, static_cast<long long>(p.shape.basePoints.size()));
}

INSTANTIATE_TEST_SUITE_P(Examples, BasePointViews,
                         ::testing::Values("sphere.off", "torus.off", "bumpy_sphere.off"));

}  // namespace
