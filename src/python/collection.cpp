// varnholt._core's collections: the nearest shapes of a query among prepared shapes, by the
// library's nearest-shape search (the same answers as varnholt-matrix query).
//
// A shape is read through the public face of varnholt.Shape (base_points, epsilon,
// vertex_count, diagram(r)), so that this file needs nothing of how the shapes are bound. A
// collection opened from varnholt-matrix's cache holds no Shapes: its cells come from the
// cache's collection index and its preparations are loaded from the cache when searched, as
// varnholt-matrix query loads them; the cache is only read.
#include "varnholt/cache/collection_index.h"
#include "varnholt/cache/file_error.h"
#include "varnholt/cache/numbers.h"
#include "varnholt/cache/shape_cache.h"
#include "varnholt/mesh/mesh_reader.h"
#include "varnholt/retrieval/nearest_shapes.h"
#include "varnholt/system/errors.h"
#include "varnholt/system/worker_threads.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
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

// The key of the preparation of a mesh as read_mesh gives it (read as varnholt-matrix reads it).
PreparationKey keyOfArrays(const py::handle& vertices, const py::handle& faces,
                           const std::string& path, uint64_t seed, double delta) {
  const auto v = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(vertices);
  const auto f = py::array_t<int64_t, py::array::c_style | py::array::forcecast>::ensure(faces);
  if (!v || !f || v.ndim() != 2 || v.shape(1) != 3 || f.ndim() != 2 || f.shape(1) != 3)
    throw py::value_error(path + ": not a mesh as read_mesh gives it");
  const Mesh mesh = meshFromArrays(v.data(), static_cast<size_t>(v.shape(0)), f.data(),
                                   static_cast<size_t>(f.shape(0)), path);
  return preparationKeyOf(mesh, seed, delta);
}

std::string cacheFilePath(const std::string& dir, const PreparationKey& key) {
  return (std::filesystem::path(dir) / preparationFileName(key)).string();
}

// Refuses a mesh whose preparation the cache does not hold: a collection opened from a cache
// prepares nothing.
void requirePreparation(const std::string& dir, const PreparationKey& key,
                        const std::string& path) {
  std::error_code error;
  if (std::filesystem::exists(cacheFilePath(dir, key), error)) return;
  throw FileError(path + ": the cache \"" + dir + "\" holds no preparation of this mesh for seed " +
                  std::to_string(key.seed) + " and delta " + formatExact(key.delta) +
                  "; varnholt-matrix -d " + formatExact(key.delta) + " -s " +
                  std::to_string(key.seed) + " -c DIR --prepare-only MESH... prepares it there");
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

  // The meshes (as read_mesh read them, `paths` naming them), in the collection's order, with
  // their preparations in the cache `dir`. A mesh the collection index lacks gets its cells
  // from its preparation, which is then held; the others are loaded when a query searches them.
  ShapeCollection(const std::string& dir, const py::list& meshes,
                  const std::vector<std::string>& paths, uint64_t seed, double delta)
      : cacheDir_(dir) {
    if (meshes.size() != paths.size()) throw py::value_error("one path per mesh");
    try {
      requireCacheDirectory(dir);
      const CollectionIndex index = loadCollectionIndex(dir, seed, delta);
      for (size_t s = 0; s < paths.size(); ++s) {
        const py::tuple mesh = meshes[s].cast<py::tuple>();
        keys_.push_back(keyOfArrays(mesh[0], mesh[1], paths[s], seed, delta));
        requirePreparation(dir, keys_.back(), paths[s]);
        const auto entry = index.entries.find(indexKeyOf(keys_.back()));
        if (entry != index.entries.end()) {
          shapes_.push_back(nullptr);
          cells_.push_back(entry->second);
          continue;
        }
        shapes_.push_back(loadCached(s));
        cells_.push_back(cellsOf(signaturesOf(*shapes_.back())));
      }
    } catch (const Error& e) {
      throw py::value_error(e.what());
    }
  }

  size_t size() const { return shapes_.size(); }

  // (neighbours as (index, distance, (query vertex, shape vertex), lower bound) tuples, nearest
  // first; exact searches made; whether the answer is exact).
  py::tuple query(const py::handle& queryShape, NearestRequest request, bool everyShape) const {
    const PreparedShape q = preparedOf(queryShape);
    if (request.threads < 1) request.threads = workerThreadCount();
    const ShapeLoader load = [this](size_t i) { return shapes_[i] ? shapes_[i] : loadCached(i); };
    NearestAnswer answer;
    try {
      py::gil_scoped_release released;
      answer = everyShape ? searchEveryShape(q, shapes_.size(), load, request)
                          : findNearestShapes(q, cells_, load, request);
    } catch (const FileError& e) {
      throw py::value_error(e.what());
    }
    py::list neighbours;
    for (const Neighbour& n : answer.neighbours)
      neighbours.append(py::make_tuple(n.index, n.distance,
                                       py::make_tuple(n.queryVertex, n.shapeVertex), n.lowerBound));
    return py::make_tuple(neighbours, answer.exactSearches, answer.exact);
  }

 private:
  // Shape s's preparation from the cache, checked as varnholt-matrix checks it.
  std::shared_ptr<const PreparedShape> loadCached(size_t s) const {
    std::optional<PreparedShape> loaded = loadPreparation(cacheDir_, keys_[s]);
    if (!loaded)
      throw FileError(cacheFilePath(cacheDir_, keys_[s]) +
                      ": is gone from the cache since the collection was opened");
    return std::make_shared<const PreparedShape>(std::move(*loaded));
  }

  std::vector<std::shared_ptr<const PreparedShape>> shapes_;  // null: in the cache
  std::vector<ShapeCells> cells_;
  std::string cacheDir_;              // a collection opened from a cache: where, and the
  std::vector<PreparationKey> keys_;  // keys of its shapes' preparations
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
      .def(py::init<const std::string&, const py::list&, const std::vector<std::string>&, uint64_t,
                    double>(),
           py::arg("cache"), py::arg("meshes"), py::arg("paths"), py::arg("seed"), py::arg("delta"))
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
