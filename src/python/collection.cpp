// varnholt._core's collections: the nearest shapes of a query among prepared shapes, by the
// library's nearest-shape search (the same answers as varnholt-matrix query).
//
// A shape is read through the public face of varnholt.Shape (base_points, epsilon,
// vertex_count, diagram(r)), so that this file needs nothing of how the shapes are bound.
#include "varnholt/retrieval/nearest_shapes.h"
#include "varnholt/system/errors.h"
#include "varnholt/system/worker_threads.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace varnholt;

namespace py = pybind11;

namespace {

Diagram diagramPart(const py::handle& rows) {
  const auto array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(rows);
  if (!array || array.ndim() != 2 || array.shape(1) != 2)
    throw py::value_error("a diagram part is not an (n, 2) array");
  const auto in = array.unchecked<2>();
  Diagram part;
  for (py::ssize_t p = 0; p < in.shape(0); ++p) part.emplace_back(in(p, 0), in(p, 1));
  return part;
}

// The prepared shape behind a varnholt.Shape, copied out as the search reads it.
PreparedShape preparedOf(const py::handle& shape) {
  PreparedShape p;
  p.vertexCount = shape.attr("vertex_count").cast<int>();
  p.epsilon = shape.attr("epsilon").cast<double>();
  p.infinity = std::numeric_limits<double>::max();
  p.basePoints = shape.attr("base_points").cast<std::vector<VertexId>>();
  for (size_t r = 0; r < p.basePoints.size(); ++r) {
    const py::tuple parts = shape.attr("diagram")(r).cast<py::tuple>();
    Diagram d = diagramPart(parts[0]);
    p.numH0s.push_back(static_cast<int>(d.size()));
    const Diagram h1 = diagramPart(parts[1]);
    d.insert(d.end(), h1.begin(), h1.end());
    p.diagrams.push_back(std::move(d));
  }
  return p;
}

class ShapeCollection {
 public:
  explicit ShapeCollection(const py::list& shapes) {
    for (const py::handle& s : shapes) {
      shapes_.push_back(std::make_shared<const PreparedShape>(preparedOf(s)));
      try {
        cells_.push_back(cellsOf(signaturesOf(*shapes_.back())));
      } catch (const ContractError& e) {
        throw py::value_error(e.what());
      }
    }
  }

  size_t size() const { return shapes_.size(); }

  // (neighbours as (index, distance, (query vertex, shape vertex), lower bound) tuples, nearest
  // first; exact searches made; whether the answer is exact).
  py::tuple query(const py::handle& queryShape, NearestRequest request, bool everyShape) const {
    const PreparedShape q = preparedOf(queryShape);
    if (request.threads < 1) request.threads = workerThreadCount();
    const ShapeLoader load = [this](size_t i) { return shapes_[i]; };
    NearestAnswer answer;
    {
      py::gil_scoped_release released;
      answer = everyShape ? searchEveryShape(q, shapes_.size(), load, request)
                          : findNearestShapes(q, cells_, load, request);
    }
    py::list neighbours;
    for (const Neighbour& n : answer.neighbours)
      neighbours.append(py::make_tuple(n.index, n.distance,
                                       py::make_tuple(n.queryVertex, n.shapeVertex), n.lowerBound));
    return py::make_tuple(neighbours, answer.exactSearches, answer.exact);
  }

 private:
  std::vector<std::shared_ptr<const PreparedShape>> shapes_;
  std::vector<ShapeCells> cells_;
};

NearestRequest nearestRequest(long long k, long long budget, int threads) {
  if (k < 1) throw py::value_error("k must be at least 1");
  if (budget != 0 && budget < k) throw py::value_error("a budget needs at least k searches");
  NearestRequest r;
  r.count = static_cast<size_t>(k);
  r.budget = budget;
  r.threads = threads;
  return r;
}

NearestRequest withinRequest(double radius, int threads) {
  if (!(radius > 0.0)) throw py::value_error("the radius must be a number above 0");
  NearestRequest r;
  r.kind = NearestRequest::Kind::Within;
  r.radius = radius;
  r.threads = threads;
  return r;
}

}  // namespace

void bindCollection(py::module_& m) {
  py::class_<ShapeCollection>(m, "_Collection")
      .def(py::init<const py::list&>(), py::arg("shapes"))
      .def("__len__", &ShapeCollection::size)
      .def(
          "nearest",
          [](const ShapeCollection& c, const py::handle& query, long long k, long long budget,
             int threads, bool everyShape) {
            return c.query(query, nearestRequest(k, budget, threads), everyShape);
          },
          py::arg("query"), py::arg("k"), py::arg("budget"), py::arg("threads"),
          py::arg("every_shape"))
      .def(
          "within",
          [](const ShapeCollection& c, const py::handle& query, double radius, int threads,
             bool everyShape) {
            return c.query(query, withinRequest(radius, threads), everyShape);
          },
          py::arg("query"), py::arg("radius"), py::arg("threads"), py::arg("every_shape"));
}
