// varnholt._core: the graph library bound for Python.
//
// Meshes come in as numpy arrays or file paths and go through the library's own reader and
// graph building, so a refusal has the programs' wording. Every long computation runs on a
// thread of its own with the GIL released, while the calling thread wakes a few times a second
// to look for Ctrl-C and to report progress; an interruption asks the computation to stop at
// its next step and waits for every thread to end before KeyboardInterrupt is raised.
#include "varnholt/store/graph.h"
#include "varnholt/mesh/mesh_reader.h"
#include "varnholt/search/prepared_shape.h"
#include "varnholt/geodesics/shape_random.h"
#include "varnholt/system/worker_threads.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

using namespace varnholt;

namespace py = pybind11;

namespace {

constexpr auto kWatchInterval = std::chrono::milliseconds(50);
const char* const kArraysName = "the arrays";  // stands for a file name in messages

// Thrown inside a computation whose caller pressed Ctrl-C; never reaches Python as such.
struct Interrupted {};

// What the calling thread reads while the computation runs.
struct Watch : ProgressObserver {
  std::atomic<bool> stop{false};
  std::atomic<long long> done{0};
  std::atomic<long long> total{0};
  std::atomic<int> stage{0};

  void checkStop() const {
    if (stop.load(std::memory_order_relaxed)) throw Interrupted{};
  }
  void advanced(long long) override { checkStop(); }
};

const char* const kStageNames[] = {"reading", "preparing shapes", "searching pairs"};

// The error raised for a refused input or a failed computation: the library's message.
[[noreturn]] void raiseValueError(const std::exception& error) {
  throw py::value_error(error.what());
}

// Runs `compute(watch)` on a thread of its own with the GIL released. `progress`, unless None,
// is called as progress(stage, done, total) from the calling thread whenever they changed.
template <typename Compute>
auto runWatched(Compute compute, const py::object& progress = py::none()) {
  using Result = decltype(compute(std::declval<Watch&>()));
  Watch watch;
  Result result{};
  std::exception_ptr failure;
  std::mutex mutex;
  std::condition_variable finishedSignal;
  bool finished = false;
  PyObject *signalType = nullptr, *signalValue = nullptr, *signalTrace = nullptr;
  {
    py::gil_scoped_release release;
    std::thread worker([&] {
      try {
        result = compute(watch);
      } catch (...) {
        failure = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mutex);
      finished = true;
      finishedSignal.notify_all();
    });
    long long shownDone = -1, shownTotal = -1;
    int shownStage = -1;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        if (finishedSignal.wait_for(lock, kWatchInterval, [&] { return finished; })) break;
      }
      py::gil_scoped_acquire acquire;
      if (!watch.stop && PyErr_CheckSignals() != 0) {
        PyErr_Fetch(&signalType, &signalValue, &signalTrace);
        watch.stop = true;
      }
      const int stage = watch.stage;
      const long long done = watch.done, total = watch.total;
      if (!watch.stop && !progress.is_none() &&
          (stage != shownStage || done != shownDone || total != shownTotal)) {
        shownStage = stage;
        shownDone = done;
        shownTotal = total;
        try {
          progress(kStageNames[stage], done, total);
        } catch (py::error_already_set& error) {
          error.restore();  // the progress callback's own failure ends the call, as Ctrl-C does
          PyErr_Fetch(&signalType, &signalValue, &signalTrace);
          watch.stop = true;
        }
      }
    }
    worker.join();
  }
  if (signalType) {
    PyErr_Restore(signalType, signalValue, signalTrace);
    throw py::error_already_set();
  }
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const Error& error) {
      raiseValueError(error);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const Interrupted&) {
      throw py::value_error("the computation was stopped");
    }
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Arrays in and out
// ---------------------------------------------------------------------------------------------

using VertexArray = py::array_t<double, py::array::c_style | py::array::forcecast>;
using FaceArray = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

std::string describeArray(const py::array& array) {
  std::string text = "(";
  for (py::ssize_t d = 0; d < array.ndim(); ++d)
    text += (d ? ", " : "") + std::to_string(array.shape(d));
  text += array.ndim() == 1 ? ",)" : ")";
  return text + " of " + py::str(array.dtype()).cast<std::string>();
}

bool holdsNumbers(const py::array& array) {
  const char kind = array.dtype().kind();
  return kind == 'f' || kind == 'i' || kind == 'u';
}

// vertices: n x 3 numbers; faces: m x 3 integers. Checked as a mesh file is, with
// `sourceName` where a file's name would stand.
Mesh meshOfArrays(const py::handle& vertices, const py::handle& faces,
                  const std::string& sourceName) {
  const py::array v = py::array::ensure(vertices);
  if (!v || !holdsNumbers(v) || v.ndim() != 2 || v.shape(1) != 3)
    throw py::value_error("vertices must be an array of numbers of shape (n, 3), not " +
                          (v ? describeArray(v) : py::repr(vertices).cast<std::string>()));
  const py::array f = py::array::ensure(faces);
  const char kind = f ? f.dtype().kind() : '?';
  if (!f || (kind != 'i' && kind != 'u') || f.ndim() != 2 || f.shape(1) != 3)
    throw py::value_error("faces must be an integer array of shape (m, 3), not " +
                          (f ? describeArray(f) : py::repr(faces).cast<std::string>()));
  const VertexArray coordinates = VertexArray::ensure(v);
  const FaceArray ids = FaceArray::ensure(f);  // uint64 ids beyond int64 wrap to negative ones
  try {
    return meshFromArrays(coordinates.data(), static_cast<size_t>(coordinates.shape(0)),
                          ids.data(), static_cast<size_t>(ids.shape(0)), sourceName);
  } catch (const Error& error) {
    raiseValueError(error);
  }
}

py::array_t<double> pointsArray(const std::vector<Point3D>& points) {
  py::array_t<double> array({static_cast<py::ssize_t>(points.size()), py::ssize_t{3}});
  auto out = array.mutable_unchecked<2>();
  for (size_t i = 0; i < points.size(); ++i) {
    out(i, 0) = points[i].x;
    out(i, 1) = points[i].y;
    out(i, 2) = points[i].z;
  }
  return array;
}

py::array_t<int> trianglesArray(const std::vector<Triangle>& triangles) {
  py::array_t<int> array({static_cast<py::ssize_t>(triangles.size()), py::ssize_t{3}});
  auto out = array.mutable_unchecked<2>();
  for (size_t f = 0; f < triangles.size(); ++f)
    for (int c = 0; c < 3; ++c) out(f, c) = triangles[f][c];
  return array;
}

py::array_t<double> diagramRows(const Diagram& diagram, size_t begin, size_t end) {
  py::array_t<double> array({static_cast<py::ssize_t>(end - begin), py::ssize_t{2}});
  auto out = array.mutable_unchecked<2>();
  for (size_t p = begin; p < end; ++p) {
    out(p - begin, 0) = diagram[p].first;
    out(p - begin, 1) = diagram[p].second;
  }
  return array;
}

// ---------------------------------------------------------------------------------------------
// Shapes
// ---------------------------------------------------------------------------------------------

void checkRadius(double delta) {
  if (!(delta > 0))  // NaN fails too; an infinite radius covers the graph with one base point
    throw py::value_error("the radius delta must be a positive number, not " +
                          py::str(py::float_(delta)).cast<std::string>());
}

// The start vertex and the covering, drawn as varnholt-matrix draws them.
void prepareBasePoints(Graph& graph, ShapeRandom random) {
  graph.computeDiameter();
  const int start = static_cast<int>(random.draw() % static_cast<unsigned long>(graph.vertexNum));
  graph.sampleBasePoints(start, random);
}

// A mesh prepared as varnholt-matrix prepares it for the same seed.
struct Shape {
  PreparedShape prepared;
};

PreparedShape prepareMesh(Mesh mesh, double delta, uint64_t seed, const std::string& sourceName,
                          Watch& watch) {
  const uint64_t content = hashMesh(mesh);
  Graph graph = buildMeshGraph(std::move(mesh), delta, sourceName);
  graph.observer = &watch;
  prepareBasePoints(graph, ShapeRandom(seed, content));
  watch.checkStop();
  return prepareShape(graph);  // the rows and diagrams; the observer stops it at Ctrl-C
}

Shape makeShape(const py::handle& vertices, const py::handle& faces, double delta,
                unsigned long long seed) {
  checkRadius(delta);
  Mesh mesh = meshOfArrays(vertices, faces, kArraysName);
  Shape shape;
  shape.prepared = runWatched(
      [&](Watch& watch) { return prepareMesh(std::move(mesh), delta, seed, kArraysName, watch); });
  return shape;
}

py::tuple diagramOf(const Shape& shape, long long r) {
  const PreparedShape& p = shape.prepared;
  if (r < 0 || r >= static_cast<long long>(p.diagrams.size()))
    throw py::index_error("base point number " + std::to_string(r) + " is outside 0.." +
                          std::to_string(static_cast<long long>(p.diagrams.size()) - 1));
  const Diagram& diagram = p.diagrams[r];
  const size_t h0 = static_cast<size_t>(p.numH0s[r]);
  return py::make_tuple(diagramRows(diagram, 0, h0), diagramRows(diagram, h0, diagram.size()));
}

py::tuple distanceOf(const Shape& a, const Shape& b) {
  const VarnholtSearchResult result = runWatched([&](Watch& watch) {
    return searchVarnholtDistance(a.prepared, b.prepared, &watch);
  });
  return py::make_tuple(result.distance, py::make_tuple(result.firstVertex, result.secondVertex),
                        result.comparisons);
}

// ---------------------------------------------------------------------------------------------
// Matrices
// ---------------------------------------------------------------------------------------------

using MeshItem = std::variant<std::string, Mesh>;

std::vector<MeshItem> meshItems(const py::list& meshes) {
  std::vector<MeshItem> items;
  for (size_t i = 0; i < meshes.size(); ++i) {
    const py::handle item = meshes[i];
    if (py::isinstance<py::str>(item)) {
      items.emplace_back(item.cast<std::string>());
    } else {
      if (!py::isinstance<py::tuple>(item) && !py::isinstance<py::list>(item))
        throw py::value_error("mesh " + std::to_string(i) +
                              " is neither a path nor a (vertices, faces) pair");
      const py::sequence pair = py::reinterpret_borrow<py::sequence>(item);
      if (pair.size() != 2)
        throw py::value_error("mesh " + std::to_string(i) + " is not a (vertices, faces) pair");
      items.emplace_back(meshOfArrays(pair[0], pair[1], "mesh " + std::to_string(i)));
    }
  }
  return items;
}

py::array_t<double> matrixOf(const py::list& meshes, double delta, unsigned long long seed,
                             int threads, const py::object& progress) {
  checkRadius(delta);
  if (meshes.size() < 2) throw py::value_error("a matrix needs at least two meshes");
  std::vector<MeshItem> items = meshItems(meshes);
  const int workers = threads > 0 ? threads : workerThreadCount();
  const size_t n = items.size();
  std::vector<double> values = runWatched(
      [&](Watch& watch) {
        watch.total = static_cast<long long>(n);
        watch.stage = 1;
        std::vector<PreparedShape> shapes(n);
        runTasks(n, workers, [&](int, size_t i) {
          watch.checkStop();
          const std::string* path = std::get_if<std::string>(&items[i]);
          shapes[i] = path ? prepareMesh(readMesh(*path), delta, seed, *path, watch)
                           : prepareMesh(std::get<Mesh>(items[i]), delta, seed,
                                         "mesh " + std::to_string(i), watch);
          ++watch.done;
        });
        std::vector<std::pair<size_t, size_t>> pairs;
        for (size_t i = 0; i < n; ++i)
          for (size_t j = i + 1; j < n; ++j) pairs.emplace_back(i, j);
        watch.done = 0;
        watch.total = static_cast<long long>(pairs.size());
        watch.stage = 2;
        std::vector<double> cells(n * n, 0.0);
        runTasks(pairs.size(), workers, [&](int, size_t p) {
          watch.checkStop();
          const auto [i, j] = pairs[p];
          const double d = searchVarnholtDistance(shapes[i], shapes[j], &watch).distance;
          cells[i * n + j] = cells[j * n + i] = d;
          ++watch.done;
        });
        return cells;
      },
      progress);
  py::array_t<double> matrix({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(n)});
  std::copy(values.begin(), values.end(), matrix.mutable_data());
  return matrix;
}

py::tuple readMeshArrays(const py::object& path) {
  const std::string name = py::str(path).cast<std::string>();
  const Mesh mesh = runWatched([&](Watch&) { return readMesh(name); });
  return py::make_tuple(pointsArray(mesh.points), trianglesArray(mesh.triangles));
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The varnholt graph library: meshes, prepared shapes, Varnholt distances.";

  m.def("read_mesh", &readMeshArrays, py::arg("path"),
        "read_mesh(path) -> (vertices, faces): a mesh file read by the programs' own reader;\n"
        "vertices float64 (n, 3), faces int (m, 3), the triangles the reader makes of the\n"
        "file's polygons. A refused file raises ValueError with the programs' message.");

  py::class_<Shape>(m, "Shape",
                    "Shape(vertices, faces, delta, seed=1): a mesh prepared for the Varnholt\n"
                    "distance (diameter, base points drawn from seed and the mesh's content,\n"
                    "one persistence diagram per base point), as varnholt-matrix prepares it.")
      .def(py::init(&makeShape), py::arg("vertices"), py::arg("faces"), py::arg("delta"),
           py::arg("seed") = 1)
      .def_property_readonly("diameter", [](const Shape& s) { return s.prepared.diameter; },
                             "the diameter estimate, in mesh units")
      .def_property_readonly("average_edge_length",
                             [](const Shape& s) { return s.prepared.avgEdgeLength; },
                             "the mean edge length as a fraction of the diameter")
      .def_property_readonly("epsilon", [](const Shape& s) { return s.prepared.epsilon; })
      .def_property_readonly("base_points",
                             [](const Shape& s) {
                               return py::array_t<int>(
                                   static_cast<py::ssize_t>(s.prepared.basePoints.size()),
                                   s.prepared.basePoints.data());
                             },
                             "vertex ids of the base points, in sampling order")
      .def_property_readonly("vertex_count", [](const Shape& s) { return s.prepared.vertexCount; })
      .def_property_readonly("edge_count", [](const Shape& s) { return s.prepared.edgeCount; })
      .def_property_readonly("face_count", [](const Shape& s) { return s.prepared.faceCount; })
      .def("diagram", &diagramOf, py::arg("r"),
           "diagram(r) -> (h0, h1): base point number r's diagram, float64 arrays (k, 2) of\n"
           "(death, birth) heights; the essential pair is the last row of h0")
      .def("__repr__", [](const Shape& s) {
        return "<varnholt.Shape: " + std::to_string(s.prepared.vertexCount) + " vertices, " +
               std::to_string(s.prepared.basePoints.size()) + " base points>";
      });

  m.def("_distance", &distanceOf, py::arg("a"), py::arg("b"));
  m.def("_matrix", &matrixOf, py::arg("meshes"), py::arg("delta"), py::arg("seed"),
        py::arg("threads"), py::arg("progress"));
}
