// varnholt._core's report functions: the interactive pages of a comparison and of a collection,
// and the heights of one base point for the mesh pictures.
#include "shape.h"

#include "varnholt/report/base_point_views.h"
#include "varnholt/report/report_page.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <sstream>
#include <tuple>

using namespace varnholt;

namespace py = pybind11;

namespace varnholt_python {

namespace {

using PairTuple = std::tuple<double, int, int, long long>;  // distance, vertices, comparisons

VarnholtSearchResult searchResult(const PairTuple& pair) {
  return {std::get<0>(pair), std::get<1>(pair), std::get<2>(pair), std::get<3>(pair)};
}

// The result points into `shape`, with a null mesh when the shape holds none, so the shape must
// stay alive until the page is written.
report::ReportShape reportShape(const Shape& shape, const std::string& name) {
  return {name, &shape.prepared, shape.mesh.get()};
}

py::bytes pairPage(const Shape& a, const Shape& b, const PairTuple& pair, const std::string& firstName,
                   const std::string& secondName) {
  std::ostringstream page;
  {
    // The arguments are already C++ values and the page goes to a C++ stream, so other Python
    // threads may run meanwhile. The inner scope ends before py::bytes is made, because creating a
    // Python object needs the lock again.
    py::gil_scoped_release release;
    report::writePairPage(page, reportShape(a, firstName), reportShape(b, secondName),
                          searchResult(pair));
  }
  return py::bytes(page.str());
}

py::bytes collectionPage(const std::vector<const Shape*>& shapes,
                         const std::vector<std::string>& names, const std::vector<PairTuple>& pairs,
                         const std::vector<int>& order,
                         const std::vector<std::tuple<int, int, double>>& merges,
                         const std::vector<std::pair<double, double>>& mds, double colourTop) {
  report::CollectionReport collection;
  // `shapes` sets the count: with fewer names, at() throws and Python sees an IndexError; surplus
  // names are ignored.
  for (size_t s = 0; s < shapes.size(); ++s)
    collection.shapes.push_back(reportShape(*shapes[s], names.at(s)));
  for (const PairTuple& pair : pairs) collection.pairs.push_back(searchResult(pair));
  collection.order = order;
  for (const auto& [first, second, height] : merges)
    collection.merges.push_back({first, second, height});
  collection.mds = mds;
  collection.colourTop = colourTop;
  std::ostringstream page;
  {
    py::gil_scoped_release release;
    report::writeCollectionPage(page, collection);
  }
  return py::bytes(page.str());
}

// The reference is borrowed from the shape's shared pointer, so it is good only while the shape
// holds its mesh.
const Mesh& meshOf(const Shape& shape) {
  if (!shape.mesh)
    throw py::value_error("this shape holds no mesh (one restored from pickle holds only its "
                          "preparation): make it from its mesh again to draw it");
  return *shape.mesh;
}

// `r` is a position in the list of base points, not a vertex id: with 5 base points, 0 to 4 pass
// and 5 raises an IndexError. The size is made signed before 1 is taken off, so an empty list
// reads 0..-1 instead of wrapping.
py::array_t<double> heightsOf(const Shape& shape, long long r) {
  const PreparedShape& p = shape.prepared;
  if (r < 0 || r >= static_cast<long long>(p.basePoints.size()))
    throw py::index_error("base point number " + std::to_string(r) + " is outside 0.." +
                          std::to_string(static_cast<long long>(p.basePoints.size()) - 1));
  std::vector<double> heights;
  {
    py::gil_scoped_release release;
    // Each call builds the viewer's graph anew and keeps only the heights of the view. A missing
    // mesh throws a C++ exception here, and unwinding takes the lock back before pybind11 turns it
    // into a ValueError.
    heights = report::BasePointViewer(meshOf(shape), p).view(p.basePoints[r]).heights;
  }
  // Given no owner object, array_t copies the buffer, so the local vector may go.
  return py::array_t<double>(static_cast<py::ssize_t>(heights.size()), heights.data());
}

py::tuple meshArrays(const Shape& shape) {
  const Mesh& mesh = meshOf(shape);
  py::array_t<double> points({static_cast<py::ssize_t>(mesh.points.size()), py::ssize_t{3}});
  // Unchecked access skips bounds tests, so the loop must stay within the dimensions given just
  // above.
  auto p = points.mutable_unchecked<2>();
  for (size_t v = 0; v < mesh.points.size(); ++v) {
    p(v, 0) = mesh.points[v].x;
    p(v, 1) = mesh.points[v].y;
    p(v, 2) = mesh.points[v].z;
  }
  py::array_t<int> faces({static_cast<py::ssize_t>(mesh.triangles.size()), py::ssize_t{3}});
  auto f = faces.mutable_unchecked<2>();
  for (size_t t = 0; t < mesh.triangles.size(); ++t)
    for (int c = 0; c < 3; ++c) f(t, c) = mesh.triangles[t][c];
  return py::make_tuple(points, faces);
}

}  // namespace

void bindReports(py::module_& m) {
  m.def("_report_pair", &pairPage, py::arg("a"), py::arg("b"), py::arg("pair"),
        py::arg("first_name"), py::arg("second_name"));
  m.def("_report_collection", &collectionPage, py::arg("shapes"), py::arg("names"),
        py::arg("pairs"), py::arg("order"), py::arg("merges"), py::arg("mds"),
        py::arg("colour_top"));
  m.def("_heights", &heightsOf, py::arg("shape"), py::arg("r"));
  m.def("_mesh", &meshArrays, py::arg("shape"));
}

}  // namespace varnholt_python
