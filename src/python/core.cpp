// varnholt._core: the graph library bound for Python.
//
// Meshes come in as numpy arrays or file paths and go through the library's own reader and
// graph building, so a refusal has the programs' wording. Every long computation runs on a
// thread of its own with the GIL released, while the calling thread wakes a few times a second
// to look for Ctrl-C and to report progress; an interruption asks the computation to stop at
// its next step and waits for every thread to end before KeyboardInterrupt is raised. The
// computation's threads, its own and the library's inside it, come from one budget of the
// number the caller gave.
#include "varnholt/store/graph.h"
#include "varnholt/mesh/mesh_reader.h"
#include "varnholt/search/prepared_shape.h"
#include "varnholt/geodesics/shape_random.h"
#include "varnholt/system/worker_threads.h"
#include "varnholt/bottleneck/bottleneck.h"

#include "shape.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace varnholt;

namespace py = pybind11;

namespace {

constexpr auto kWatchInterval = std::chrono::milliseconds(50);
constexpr int kWatchMilliseconds = 50;
const char* const kArraysName = "the arrays";  // stands for a file name in messages
constexpr int kStateVersion = 1;                // of a pickled Shape's state
constexpr size_t kPipeChunk = 1 << 16;

// Thrown inside a computation whose caller pressed Ctrl-C; never reaches Python as such.
struct Interrupted {};

// A refusal that names its own Python exception type: raised as such once the computation's
// threads have ended.
struct PythonError {
  PyObject* type;
  std::string message;
  int error = 0;           // errno, for an OSError
  std::string fileName;    // for an OSError
};

// Text for Python made of bytes that need not be UTF-8 (a file's content quoted in a message, a
// file name): bytes that are no UTF-8 show as \xNN.
py::str messageText(const std::string& bytes) {
  PyObject* text = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()),
                                        "backslashreplace");
  if (!text) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

[[noreturn]] void raise(PyObject* type, const std::string& message) {
  PyErr_SetObject(type, messageText(message).ptr());
  throw py::error_already_set();
}

[[noreturn]] void raise(const PythonError& error) {
  if (error.error == 0) raise(error.type, error.message);
  PyObject* fileName = PyUnicode_DecodeFSDefaultAndSize(
      error.fileName.data(), static_cast<Py_ssize_t>(error.fileName.size()));
  if (!fileName) throw py::error_already_set();
  const py::object name = py::reinterpret_steal<py::object>(fileName);
  const py::object value = py::reinterpret_borrow<py::object>(error.type)(
      error.error, messageText(error.message), name);
  PyErr_SetObject(error.type, value.ptr());
  throw py::error_already_set();
}

// A stage of a computation as the progress callback is told it: its name, steps done and all.
struct Stage {
  const char* name;
  long long total;
  long long done;
};

// What the calling thread reads while the computation runs. `followPhases`: the library's
// phases are stages of their own (one shape prepared, one distance), rather than steps of the
// caller's stages (a matrix, whose shapes are prepared side by side).
struct Watch : ProgressObserver {
  explicit Watch(bool phases = false) : followPhases(phases) {}

  std::atomic<bool> stop{false};
  const bool followPhases;

  void checkStop() const {
    if (stop.load(std::memory_order_relaxed)) throw Interrupted{};
  }
  // A new stage; the one before it is complete.
  void begin(const char* name, long long total) {
    checkStop();
    std::lock_guard<std::mutex> lock(mutex);
    if (!stages.empty()) stages.back().done = stages.back().total;
    stages.push_back({name, total, 0});
  }
  void setDone(long long done) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!stages.empty()) stages.back().done = done;
  }
  void addDone() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!stages.empty()) ++stages.back().done;
  }
  void finishAll() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!stages.empty()) stages.back().done = stages.back().total;
  }
  std::vector<Stage> stagesFrom(size_t first) {
    std::lock_guard<std::mutex> lock(mutex);
    if (first >= stages.size()) return {};
    return std::vector<Stage>(stages.begin() + static_cast<std::ptrdiff_t>(first), stages.end());
  }

  void phaseStarted(Phase phase, long long steps) override {
    checkStop();
    if (!followPhases) return;
    if (phase == Phase::DistanceRows) begin("distance rows", steps);
    if (phase == Phase::Diagrams) begin("diagrams", steps);
  }
  void advanced(long long done) override {
    checkStop();
    if (followPhases) setDone(done);
  }

 private:
  std::mutex mutex;
  std::vector<Stage> stages;
};

// Tells `progress` of every stage it has not seen complete: each finished stage once at its
// end, the current one whenever its count moved. Returns false when the callback failed (its
// error is then fetched into `failure`).
class ProgressTeller {
 public:
  explicit ProgressTeller(const py::object& progress) : progress_(progress) {}

  bool tell(Watch& watch, PyObject** failure) {
    if (progress_.is_none()) return true;
    const std::vector<Stage> stages = watch.stagesFrom(shown_);
    for (size_t s = 0; s < stages.size(); ++s) {
      const Stage& stage = stages[s];
      if (s > 0 || stage.done != shownDone_ || stage.total != shownTotal_) {
        try {
          progress_(stage.name, stage.done, stage.total);
        } catch (py::error_already_set& error) {
          error.restore();  // the progress callback's own failure ends the call, as Ctrl-C does
          PyErr_Fetch(&failure[0], &failure[1], &failure[2]);
          return false;
        }
      }
      shownDone_ = stage.done;
      shownTotal_ = stage.total;
      if (s + 1 < stages.size()) {
        ++shown_;
        shownDone_ = shownTotal_ = -1;
      }
    }
    return true;
  }

 private:
  const py::object& progress_;
  size_t shown_ = 0;
  long long shownDone_ = -1, shownTotal_ = -1;
};

// The progress argument as given: True for the package's progress bar, False or None for none,
// or a callable progress(stage, done, total). A bar of the package's own is closed at the end.
class Reporter {
 public:
  explicit Reporter(const py::object& progress) {
    if (progress.is_none()) return;
    if (PyBool_Check(progress.ptr())) {
      if (progress.ptr() == Py_False) return;
      owned_ = true;
      callback_ = py::module_::import("varnholt._progress").attr("progress_reporter")();
    } else {
      callback_ = progress;
    }
  }
  ~Reporter() {
    if (!owned_) return;
    try {
      callback_.attr("close")();
    } catch (py::error_already_set& error) {
      error.discard_as_unraisable(__func__);
    }
  }
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;
  const py::object& callback() const { return callback_; }

 private:
  py::object callback_ = py::none();
  bool owned_ = false;
};

// Runs `compute(watch)` on a thread of its own with the GIL released, on at most `threads`
// threads in all. `progress`, unless None, is called as progress(stage, done, total) from the
// calling thread whenever they changed, and once more at the end of each stage.
template <typename Compute>
auto runWatched(Watch& watch, int threads, Compute compute,
                const py::object& progress = py::none()) {
  using Result = decltype(compute(watch));
  Result result{};
  std::exception_ptr failure;
  std::mutex mutex;
  std::condition_variable finishedSignal;
  bool finished = false;
  PyObject* signal[3] = {nullptr, nullptr, nullptr};
  const Reporter reporter(progress);
  ProgressTeller teller(reporter.callback());
  {
    py::gil_scoped_release release;
    std::thread worker([&] {
      try {
        ThreadBudget budget(threads);
        ThreadBudgetScope scope(budget);
        result = compute(watch);
        watch.finishAll();
      } catch (...) {
        failure = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mutex);
      finished = true;
      finishedSignal.notify_all();
    });
    for (bool done = false; !done;) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        done = finishedSignal.wait_for(lock, kWatchInterval, [&] { return finished; });
      }
      py::gil_scoped_acquire acquire;
      if (!watch.stop && PyErr_CheckSignals() != 0) {
        PyErr_Fetch(&signal[0], &signal[1], &signal[2]);
        watch.stop = true;
      }
      if (!watch.stop && (!done || !failure) && !teller.tell(watch, signal)) watch.stop = true;
    }
    worker.join();
  }
  if (signal[0]) {
    PyErr_Restore(signal[0], signal[1], signal[2]);
    throw py::error_already_set();
  }
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const PythonError& error) {
      raise(error);
    } catch (const MemoryError& error) {
      raise(PyExc_MemoryError, error.what());
    } catch (const Error& error) {
      raise(PyExc_ValueError, error.what());
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const Interrupted&) {
      raise(PyExc_ValueError, "the computation was stopped");
    }
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Paths and files
// ---------------------------------------------------------------------------------------------

// The file system's bytes of a str, bytes or os.PathLike path; TypeError for anything else.
std::string pathBytes(const py::handle& path) {
  PyObject* encoded = nullptr;
  if (!PyUnicode_FSConverter(path.ptr(), &encoded)) throw py::error_already_set();
  const py::bytes bytes = py::reinterpret_steal<py::bytes>(encoded);
  return std::string(bytes);
}

// An open descriptor, closed with its owner.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

PyObject* osErrorType(int error) {
  switch (error) {
    case ENOENT: return PyExc_FileNotFoundError;
    case EISDIR: return PyExc_IsADirectoryError;
    case EACCES:
    case EPERM: return PyExc_PermissionError;
    default: return PyExc_OSError;
  }
}

[[noreturn]] void refuseFile(int error, const std::string& path, const std::string& prefix) {
  throw PythonError{osErrorType(error), prefix + std::strerror(error), error, path};
}

// Copies what a pipe or device gives until its end into an anonymous in-memory file, looking
// for Ctrl-C while nothing comes; returns the copy's descriptor.
int copyStream(int from, const std::string& path, const std::string& prefix, Watch& watch) {
  const int copy = memfd_create("varnholt-mesh", MFD_CLOEXEC);
  if (copy < 0) refuseFile(errno, path, prefix);
  Descriptor owner(copy);
  std::vector<char> chunk(kPipeChunk);
  for (;;) {
    watch.checkStop();
    pollfd ready{from, POLLIN, 0};
    const int polled = poll(&ready, 1, kWatchMilliseconds);
    if (polled < 0 && errno != EINTR) refuseFile(errno, path, prefix);
    if (polled <= 0) continue;
    const ssize_t got = read(from, chunk.data(), chunk.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      refuseFile(errno, path, prefix);
    }
    for (ssize_t written = 0; written < got;) {
      const ssize_t put = write(copy, chunk.data() + written, static_cast<size_t>(got - written));
      if (put < 0) refuseFile(errno, path, prefix);
      written += put;
    }
  }
  return dup(copy);
}

// The mesh file at `path` (file system bytes), read by the library's reader. A file that
// cannot be opened raises the OSError of its cause; a pipe or device (a FIFO) is read to its
// end first, so that Ctrl-C stops a read that waits for a writer. `prefix` goes before a
// message (the item of a matrix). `welding` and `fileToMesh` as readMesh takes them.
Mesh readMeshFile(const std::string& path, const std::string& prefix, Watch& watch,
                  MeshWelding welding = MeshWelding::ByFormat,
                  std::vector<int>* fileToMesh = nullptr) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) refuseFile(errno, path, prefix);
  Descriptor file(fd);
  struct stat status;
  if (fstat(fd, &status) != 0) refuseFile(errno, path, prefix);
  if (S_ISDIR(status.st_mode)) refuseFile(EISDIR, path, prefix);
  if (S_ISREG(status.st_mode)) return readMesh(path, welding, fileToMesh);
  Descriptor copy(copyStream(fd, path, prefix, watch));
  try {
    return readMesh("/proc/self/fd/" + std::to_string(copy.get()), welding, fileToMesh);
  } catch (const MeshFileError& error) {
    throw MeshFileError(path, error.record(), error.problem());  // named as the caller named it
  }
}

// ---------------------------------------------------------------------------------------------
// Arrays in and out
// ---------------------------------------------------------------------------------------------

using VertexArray = py::array_t<double, py::array::c_style | py::array::forcecast>;
using FaceArray = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

// Gives for example "(5, 3) of float64", or "(5,) of int64" with Python's trailing comma for one
// dimension.
std::string describeArray(const py::array& array) {
  std::string text = "(";
  for (py::ssize_t d = 0; d < array.ndim(); ++d)
    text += (d ? ", " : "") + std::to_string(array.shape(d));
  text += array.ndim() == 1 ? ",)" : ")";
  return text + " of " + py::str(array.dtype()).cast<std::string>();
}

std::string describeObject(const py::handle& object) {
  return std::string(py::str(py::type::of(object).attr("__name__")));
}

// Floating, signed and unsigned kinds pass. Booleans, complex numbers, strings and objects are
// refused here because the forcecast conversion later would try to convert them.
bool holdsNumbers(const py::array& array) {
  const char kind = array.dtype().kind();
  return kind == 'f' || kind == 'i' || kind == 'u';
}

// A C-contiguous array of `dtype` made from `object` by numpy itself, so that a copy that
// cannot be had raises numpy's own MemoryError (pybind11's conversion would hide it).
template <typename Array>
Array converted(const py::handle& object, const char* dtype) {
  const py::object array =
      py::module_::import("numpy").attr("ascontiguousarray")(object, py::str(dtype));
  return Array::ensure(array);  // already of the type: no copy, no failure
}

py::array anyArray(const py::handle& object) {
  py::array array = py::array::ensure(object);
  if (!array && PyErr_ExceptionMatches(PyExc_MemoryError)) throw py::error_already_set();
  PyErr_Clear();
  return array;
}

// Ids of unsigned 64-bit faces above the largest int64 would wrap to negative ones in the
// conversion: the first of them is refused as it stands.
void refuseHugeUnsignedIds(const py::array& faces, size_t vertexCount,
                           const std::string& sourceName) {
  if (faces.dtype().kind() != 'u' || faces.dtype().itemsize() != 8) return;
  const auto ids = converted<py::array_t<std::uint64_t, py::array::c_style>>(faces, "uint64");
  const std::uint64_t* data = ids.data();
  for (py::ssize_t k = 0; k < ids.size(); ++k)
    if (data[k] > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      const long long f = static_cast<long long>(k / 3);
      // Ids below it in the same face are checked first, as the reader checks them.
      for (py::ssize_t j = 3 * f; j < k; ++j)
        if (data[j] >= vertexCount) return;
      throw MeshFileError(sourceName, "face " + std::to_string(f),
                          "vertex id " + std::to_string(data[k]) + " is outside 0.." +
                              std::to_string(static_cast<long long>(vertexCount) - 1));
    }
}

// vertices: n x 3 numbers; faces: m x 3 integers. Checked as a mesh file is, with
// `sourceName` where a file's name would stand.
Mesh meshOfArrays(const py::handle& vertices, const py::handle& faces,
                  const std::string& sourceName) {
  const std::string prefix = sourceName == kArraysName ? "" : sourceName + ": ";
  const py::array v = anyArray(vertices);
  if (!v || !holdsNumbers(v) || v.ndim() != 2 || v.shape(1) != 3)
    raise(PyExc_ValueError, prefix + "vertices must be an array of numbers of shape (n, 3), not " +
                                (v ? describeArray(v) : describeObject(vertices)));
  const py::array f = anyArray(faces);
  const char kind = f ? f.dtype().kind() : '?';
  if (!f || (kind != 'i' && kind != 'u') || f.ndim() != 2 || f.shape(1) != 3)
    raise(PyExc_ValueError, prefix + "faces must be an integer array of shape (m, 3), not " +
                                (f ? describeArray(f) : describeObject(faces)));
  const VertexArray coordinates = converted<VertexArray>(v, "float64");
  try {
    refuseHugeUnsignedIds(f, static_cast<size_t>(coordinates.shape(0)), sourceName);
    const FaceArray ids = converted<FaceArray>(f, "int64");
    return meshFromArrays(coordinates.data(), static_cast<size_t>(coordinates.shape(0)),
                          ids.data(), static_cast<size_t>(ids.shape(0)), sourceName);
  } catch (const Error& error) {
    raise(PyExc_ValueError, error.what());
  }
}

py::array_t<double> pointsArray(const std::vector<Point3D>& points) {
  // The array owns its memory, so it does not depend on the mesh afterwards. An empty vector gives
  // shape (0, 3).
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

// Copies the half-open range from begin to end, one row per pair; equal bounds give an array of
// shape (0, 2).
py::array_t<double> diagramRows(const Diagram& diagram, size_t begin, size_t end) {
  py::array_t<double> array({static_cast<py::ssize_t>(end - begin), py::ssize_t{2}});
  auto out = array.mutable_unchecked<2>();
  for (size_t p = begin; p < end; ++p) {
    out(p - begin, 0) = diagram[p].first;
    out(p - begin, 1) = diagram[p].second;
  }
  return array;
}

// A diagram of k rows (birth, death) from any array of shape (k, 2) or (0,).
Diagram diagramOfArray(const py::handle& object, const char* name) {
  const py::array any = anyArray(object);
  if (!any || !holdsNumbers(any) || !((any.ndim() == 2 && any.shape(1) == 2) ||
                                     (any.ndim() == 1 && any.shape(0) == 0)))
    raise(PyExc_ValueError, std::string(name) + " must be an array of numbers of shape (k, 2), not " +
                                (any ? describeArray(any) : describeObject(object)));
  const VertexArray rows = converted<VertexArray>(any, "float64");
  Diagram diagram;
  const double* data = rows.data();
  for (py::ssize_t k = 0; k < rows.size() / 2; ++k) {
    if (!std::isfinite(data[2 * k]) || !std::isfinite(data[2 * k + 1]))
      raise(PyExc_ValueError, std::string(name) + ": row " + std::to_string(k) + " is not finite");
    diagram.emplace_back(data[2 * k], data[2 * k + 1]);
  }
  return diagram;
}

// ---------------------------------------------------------------------------------------------
// Arguments
// ---------------------------------------------------------------------------------------------

// delta as a positive float: a number (not text, not a bool) above 0.
double radiusOf(const py::handle& delta) {
  if (PyBool_Check(delta.ptr()) || !PyNumber_Check(delta.ptr()) || PyUnicode_Check(delta.ptr()))
    raise(PyExc_TypeError, "the radius delta must be a number, not " + describeObject(delta));
  const double value = PyFloat_AsDouble(delta.ptr());
  if (value == -1.0 && PyErr_Occurred()) throw py::error_already_set();
  if (!(value > 0))  // NaN fails too; an infinite radius covers the graph with one base point
    raise(PyExc_ValueError, "the radius delta must be a positive number, not " +
                                std::string(py::str(py::float_(value))));
  return value;
}

// seed as a whole number from 0 to 2^64 - 1.
uint64_t seedOf(const py::handle& seed) {
  const char* const range = "the seed must be a whole number from 0 to 18446744073709551615";
  if (PyBool_Check(seed.ptr()) || !PyIndex_Check(seed.ptr()))
    raise(PyExc_TypeError, std::string(range) + ", not " + describeObject(seed));
  const py::object whole = py::reinterpret_steal<py::object>(PyNumber_Index(seed.ptr()));
  if (!whole) throw py::error_already_set();
  const unsigned long long value = PyLong_AsUnsignedLongLong(whole.ptr());
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
    raise(PyExc_ValueError, std::string(range) + ", not " + std::string(py::str(whole)));
  }
  return value;
}

// threads as a whole number of at least 1, or None (one per hardware thread).
int threadsOf(const py::handle& threads) {
  if (threads.is_none()) return workerThreadCount();
  if (PyBool_Check(threads.ptr()) || !PyIndex_Check(threads.ptr()))
    raise(PyExc_TypeError, "threads must be a whole number or None, not " + describeObject(threads));
  const long long value = PyLong_AsLongLong(threads.ptr());
  if (value == -1 && PyErr_Occurred()) PyErr_Clear();
  if (value < 1 || value > kMaxWorkerThreads)
    raise(PyExc_ValueError, "threads must be a whole number from 1 to " +
                                std::to_string(kMaxWorkerThreads) + ", not " +
                                std::string(py::str(threads)));
  return static_cast<int>(value);
}

// ---------------------------------------------------------------------------------------------
// Shapes
// ---------------------------------------------------------------------------------------------

// The start vertex and the covering, drawn as varnholt-matrix draws them.
void prepareBasePoints(Graph& graph, ShapeRandom random) {
  graph.computeDiameter();
  // The start vertex is drawn before the sampling uses the generator, so an extra draw or a
  // changed order here would change the base points for a given seed. The remainder keeps start
  // within 0..vertexNum - 1: with 100 vertices, a draw of 257 starts at vertex 57.
  const int start = static_cast<int>(random.draw() % static_cast<unsigned long>(graph.vertexNum));
  graph.sampleBasePoints(start, random);
}

using varnholt_python::Shape;

PreparedShape prepareMesh(Mesh mesh, double delta, uint64_t seed, const std::string& sourceName,
                          Watch& watch) {
  const uint64_t content = hashMesh(mesh);
  Graph graph = buildMeshGraph(std::move(mesh), delta, sourceName);
  graph.observer = &watch;
  if (watch.followPhases) watch.begin("diameter and base points", 1);
  try {
    prepareBasePoints(graph, ShapeRandom(seed, content));
  } catch (const GraphNotConnected& pieces) {
    throw notConnectedError(sourceName, pieces);  // the line the programs give
  }
  watch.checkStop();
  return prepareShape(graph);  // the rows and diagrams; the observer stops it at Ctrl-C
}

Shape makeShape(const py::handle& vertices, const py::handle& faces, const py::handle& delta,
                const py::handle& seed, const py::handle& threads, const py::object& progress) {
  Shape shape;
  shape.delta = radiusOf(delta);
  shape.seed = seedOf(seed);
  const int workers = threadsOf(threads);
  Mesh mesh = meshOfArrays(vertices, faces, kArraysName);
  shape.mesh = std::make_shared<const Mesh>(mesh);
  Watch watch(true);
  shape.prepared = runWatched(watch, workers, [&](Watch& w) {
    return prepareMesh(std::move(mesh), shape.delta, shape.seed, kArraysName, w);
  }, progress);
  return shape;
}

py::tuple diagramOf(const Shape& shape, long long r) {
  const PreparedShape& p = shape.prepared;
  // Negative numbers do not count from the end as Python's indices do. With 4 diagrams, r = 4 and
  // r = -1 both raise IndexError naming 0..3.
  if (r < 0 || r >= static_cast<long long>(p.diagrams.size()))
    throw py::index_error("base point number " + std::to_string(r) + " is outside 0.." +
                          std::to_string(static_cast<long long>(p.diagrams.size()) - 1));
  const Diagram& diagram = p.diagrams[r];
  // The h0 pairs stand first in the diagram, so their count is the cut: 5 pairs with a count of 3
  // give rows 0..2 to h0 and 3..4 to h1.
  const size_t h0 = static_cast<size_t>(p.numH0s[r]);
  return py::make_tuple(diagramRows(diagram, 0, h0), diagramRows(diagram, h0, diagram.size()));
}

VarnholtSearchResult searchWatched(const PreparedShape& a, const PreparedShape& b, Watch& watch) {
  if (watch.followPhases)
    watch.begin("searching", static_cast<long long>(a.basePoints.size() + b.basePoints.size()));
  return searchVarnholtDistance(a, b, &watch);
}

py::tuple distanceOf(const Shape& a, const Shape& b, const py::handle& threads,
                     const py::object& progress) {
  Watch watch(true);
  const VarnholtSearchResult result = runWatched(
      watch, threadsOf(threads), [&](Watch& w) { return searchWatched(a.prepared, b.prepared, w); },
      progress);
  return py::make_tuple(result.distance, py::make_tuple(result.firstVertex, result.secondVertex),
                        result.comparisons);
}

// The library's bottleneck distance between two diagrams, as the search compares one dimension
// of two base points' diagrams: each point goes to a point of the other diagram or to its own
// diagonal point (x, x) at cost |y - x|, under the tolerance `epsilon`.
double bottleneckOf(const py::handle& first, const py::handle& second, double epsilon) {
  if (!(epsilon >= 0) || !std::isfinite(epsilon))
    raise(PyExc_ValueError, "epsilon must be a finite number of at least 0");
  const Diagram a = diagramOfArray(first, "the first diagram");
  const Diagram b = diagramOfArray(second, "the second diagram");
  py::gil_scoped_release release;
  return storedDiagramDistance(a, static_cast<int>(a.size()), b, static_cast<int>(b.size()),
                               epsilon, std::numeric_limits<double>::max());
}

// A Shape's state for pickle: its counts and values, and every diagram as one array of rows.
py::tuple shapeState(const Shape& s) {
  const PreparedShape& p = s.prepared;
  std::vector<double> rows;
  std::vector<long long> sizes;
  for (const Diagram& diagram : p.diagrams) {
    sizes.push_back(static_cast<long long>(diagram.size()));
    for (const auto& point : diagram) {
      rows.push_back(point.first);
      rows.push_back(point.second);
    }
  }
  return py::make_tuple(kStateVersion, s.delta, s.seed, p.vertexCount, p.edgeCount, p.faceCount,
                        p.diameter, p.avgEdgeLength, p.epsilon, p.infinity,
                        py::array_t<int>(static_cast<py::ssize_t>(p.basePoints.size()),
                                         p.basePoints.data()),
                        py::array_t<int>(static_cast<py::ssize_t>(p.numH0s.size()),
                                         p.numH0s.data()),
                        py::array_t<long long>(static_cast<py::ssize_t>(sizes.size()),
                                               sizes.data()),
                        py::array_t<double>(static_cast<py::ssize_t>(rows.size()), rows.data()));
}

Shape shapeOfState(const py::tuple& state) {
  if (state.size() != 14 || state[0].cast<int>() != kStateVersion)
    raise(PyExc_ValueError, "not the state of a varnholt.Shape of this version");
  Shape s;
  PreparedShape& p = s.prepared;
  s.delta = state[1].cast<double>();
  s.seed = state[2].cast<uint64_t>();
  p.vertexCount = state[3].cast<int>();
  p.edgeCount = state[4].cast<int>();
  p.faceCount = state[5].cast<int>();
  p.diameter = state[6].cast<double>();
  p.avgEdgeLength = state[7].cast<double>();
  p.epsilon = state[8].cast<double>();
  p.infinity = state[9].cast<double>();
  p.basePoints = state[10].cast<std::vector<int>>();
  p.numH0s = state[11].cast<std::vector<int>>();
  const std::vector<long long> sizes = state[12].cast<std::vector<long long>>();
  const std::vector<double> rows = state[13].cast<std::vector<double>>();
  long long total = 0;
  for (long long size : sizes) total += size;
  if (sizes.size() != p.basePoints.size() || p.numH0s.size() != p.basePoints.size() ||
      rows.size() != static_cast<size_t>(2 * total))
    raise(PyExc_ValueError, "the state of a varnholt.Shape whose lists do not match");
  size_t next = 0;
  for (size_t r = 0; r < sizes.size(); ++r) {
    if (p.numH0s[r] < 0 || p.numH0s[r] > sizes[r])
      raise(PyExc_ValueError, "the state of a varnholt.Shape whose lists do not match");
    Diagram diagram;
    for (long long k = 0; k < sizes[r]; ++k, next += 2)
      diagram.emplace_back(rows[next], rows[next + 1]);
    p.diagrams.push_back(std::move(diagram));
  }
  return s;
}

// ---------------------------------------------------------------------------------------------
// Matrices
// ---------------------------------------------------------------------------------------------

// A mesh of the collection: a path (file system bytes), arrays, or a prepared shape.
using MeshItem = std::variant<std::string, Mesh, const Shape*>;

std::string itemPrefix(size_t i) { return "mesh " + std::to_string(i) + ": "; }

std::vector<MeshItem> meshItems(const py::list& meshes, const py::handle& shapeType) {
  std::vector<MeshItem> items;
  for (size_t i = 0; i < meshes.size(); ++i) {
    const py::handle item = meshes[i];
    const std::string name = "mesh " + std::to_string(i);
    if (py::isinstance(item, shapeType)) {
      items.emplace_back(&item.cast<const Shape&>());
    } else if (py::isinstance<py::str>(item) || py::isinstance<py::bytes>(item) ||
               py::hasattr(item, "__fspath__")) {
      items.emplace_back(pathBytes(item));
    } else {
      if (!py::isinstance<py::tuple>(item) && !py::isinstance<py::list>(item))
        raise(PyExc_TypeError, name + " is neither a path, a Shape nor a (vertices, faces) pair, but " +
                                   describeObject(item));
      const py::sequence pair = py::reinterpret_borrow<py::sequence>(item);
      if (pair.size() != 2)
        raise(PyExc_ValueError, name + " is a sequence of " + std::to_string(pair.size()) +
                                    " items, not a (vertices, faces) pair");
      items.emplace_back(meshOfArrays(pair[0], pair[1], name));
    }
  }
  return items;
}

// "mesh i: " and, for a file, "path: ": what goes before a failure's own message.
std::string itemNamed(const MeshItem& item, const std::string& prefix) {
  const std::string* path = std::get_if<std::string>(&item);
  return prefix + (path ? *path + ": " : std::string());
}

// A shape of the collection prepared at the draw's seed (not a prepared Shape). A failure
// names the item.
PreparedShape prepareItem(const MeshItem& item, size_t i, double delta, uint64_t seed,
                          MeshWelding welding, Watch& watch) {
  const std::string prefix = itemPrefix(i);
  try {
    if (const std::string* path = std::get_if<std::string>(&item))
      return prepareMesh(readMeshFile(*path, prefix, watch, welding), delta, seed, *path, watch);
    return prepareMesh(std::get<Mesh>(item), delta, seed, "mesh " + std::to_string(i), watch);
  } catch (const MeshFileError& error) {
    const bool named = std::holds_alternative<Mesh>(item);  // the message starts "mesh i: "
    throw MeshFileError(named ? error.source() : prefix + error.source(), error.record(),
                        error.problem());
  } catch (const MemoryError& error) {
    throw MemoryError(itemNamed(item, prefix) + error.what());
  } catch (const Error& error) {
    throw Error(itemNamed(item, prefix) + error.what());
  }
}

// One draw's pairs: distances, realising vertices and comparisons, n x n each.
struct DrawResult {
  std::vector<double> distances;
  std::vector<int> firstVertices, secondVertices;
  std::vector<long long> comparisons;
};

std::vector<DrawResult> matrixDraws(const std::vector<MeshItem>& items, double delta,
                                    uint64_t seed, int repeats, MeshWelding welding, int workers,
                                    Watch& watch) {
  const size_t n = items.size();
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j) pairs.emplace_back(i, j);
  std::vector<DrawResult> draws;
  for (int d = 0; d < repeats; ++d) {
    watch.begin("preparing shapes", static_cast<long long>(n));
    // A prepared Shape is used where it is; the others are prepared for this draw.
    std::vector<PreparedShape> made(n);
    std::vector<const PreparedShape*> shapes(n);
    runTasks(n, workers, [&](int, size_t i) {
      watch.checkStop();
      if (const Shape* const* given = std::get_if<const Shape*>(&items[i])) {
        shapes[i] = &(*given)->prepared;
      } else {
        made[i] = prepareItem(items[i], i, delta, drawSeed(seed, d), welding, watch);
        shapes[i] = &made[i];
      }
      watch.addDone();
    });
    watch.begin("searching pairs", static_cast<long long>(pairs.size()));
    DrawResult draw{std::vector<double>(n * n, 0.0), std::vector<int>(n * n, -1),
                    std::vector<int>(n * n, -1), std::vector<long long>(n * n, 0)};
    runTasks(pairs.size(), workers, [&](int, size_t p) {
      watch.checkStop();
      const auto [i, j] = pairs[p];
      const VarnholtSearchResult r = searchVarnholtDistance(*shapes[i], *shapes[j], &watch);
      draw.distances[i * n + j] = draw.distances[j * n + i] = r.distance;
      draw.firstVertices[i * n + j] = draw.secondVertices[j * n + i] = r.firstVertex;
      draw.secondVertices[i * n + j] = draw.firstVertices[j * n + i] = r.secondVertex;
      draw.comparisons[i * n + j] = draw.comparisons[j * n + i] = r.comparisons;
      watch.addDone();
    });
    draws.push_back(std::move(draw));
  }
  return draws;
}

template <typename T>
py::array_t<T> stacked(const std::vector<DrawResult>& draws, std::vector<T> DrawResult::*field,
                       size_t n) {
  py::array_t<T> array({static_cast<py::ssize_t>(draws.size()), static_cast<py::ssize_t>(n),
                        static_cast<py::ssize_t>(n)});
  T* out = array.mutable_data();
  for (const DrawResult& draw : draws)
    out = std::copy((draw.*field).begin(), (draw.*field).end(), out);
  return array;
}

// (distances, first vertices, second vertices, comparisons), each of shape (repeats, n, n):
// entry [d, i, j] is the pair of meshes i and j in draw d, i's vertex first.
// weld: None reads each format as the programs do, True welds OFF too, False reads PLY and
// OBJ as their vertex lists stand.
MeshWelding weldingOf(const py::handle& weld) {
  if (weld.is_none()) return MeshWelding::ByFormat;
  return weld.cast<bool>() ? MeshWelding::All : MeshWelding::None;
}

py::tuple matrixOf(const py::list& meshes, const py::handle& delta, const py::handle& seed,
                   int repeats, const py::handle& threads, const py::object& progress,
                   const py::handle& shapeType, const py::handle& weld) {
  const MeshWelding welding = weldingOf(weld);
  if (meshes.size() < 2) raise(PyExc_ValueError, "a matrix needs at least two meshes");
  const std::vector<MeshItem> items = meshItems(meshes, shapeType);
  bool allPrepared = true, somePrepared = false;
  for (const MeshItem& item : items) {
    const bool prepared = std::holds_alternative<const Shape*>(item);
    allPrepared = allPrepared && prepared;
    somePrepared = somePrepared || prepared;
  }
  const double radius = allPrepared && delta.is_none() ? 0.0 : radiusOf(delta);
  const uint64_t firstSeed = seedOf(seed);
  if (repeats < 1) raise(PyExc_ValueError, "repeats must be at least 1");
  if (repeats > 1 && somePrepared)
    raise(PyExc_ValueError, "repeats draw the base points again: give meshes, not prepared Shapes");
  const int workers = threadsOf(threads);
  Watch watch;
  const std::vector<DrawResult> draws = runWatched(
      watch, workers,
      [&](Watch& w) {
        return matrixDraws(items, radius, firstSeed, repeats, welding, workers, w);
      },
      progress);
  const size_t n = items.size();
  return py::make_tuple(stacked(draws, &DrawResult::distances, n),
                        stacked(draws, &DrawResult::firstVertices, n),
                        stacked(draws, &DrawResult::secondVertices, n),
                        stacked(draws, &DrawResult::comparisons, n));
}

py::tuple readMeshArrays(const py::handle& path, const py::handle& weld, bool vertexMap) {
  const std::string bytes = pathBytes(path);
  const MeshWelding welding = weldingOf(weld);
  std::vector<int> fileToMesh;
  Watch watch;
  const Mesh mesh = runWatched(
      watch, 1, [&](Watch& w) { return readMeshFile(bytes, "", w, welding, &fileToMesh); });
  if (!vertexMap) return py::make_tuple(pointsArray(mesh.points), trianglesArray(mesh.triangles));
  return py::make_tuple(pointsArray(mesh.points), trianglesArray(mesh.triangles),
                        py::array_t<int>(static_cast<py::ssize_t>(fileToMesh.size()),
                                         fileToMesh.data()));
}

}  // namespace

#ifndef VARNHOLT_VERSION
#error "VARNHOLT_VERSION names the programs' version"
#endif

// The collections' bindings (collection.cpp).
void bindCollection(py::module_& m);

PYBIND11_MODULE(_core, m) {
  m.doc() = "The varnholt graph library: meshes, prepared shapes, Varnholt distances.";
  m.attr("__version__") = VARNHOLT_VERSION;
  m.attr("INITIAL_EPSILON") = kInitialEpsilon;

  m.def("read_mesh", &readMeshArrays, py::arg("path"), py::arg("weld") = py::none(),
        py::arg("vertex_map") = false,
        "read_mesh(path, weld=None, vertex_map=False) -> (vertices, faces): a mesh file read by\n"
        "the programs' own reader; vertices float64 (n, 3), faces int32 (m, 3), the triangles\n"
        "the reader makes of the file's polygons. weld: None welds PLY, OBJ and STL (vertices\n"
        "at equal positions are one, unused ones dropped) and reads OFF as listed, as the\n"
        "programs do; True welds OFF too; False reads PLY and OBJ as listed. vertex_map=True\n"
        "adds a third array: for each vertex of the file (of an STL, each facet corner) its row\n"
        "in vertices, -1 where welding dropped it. path: str, bytes or os.PathLike. A file that cannot be opened raises\n"
        "FileNotFoundError, IsADirectoryError, PermissionError (an OSError); a refused file\n"
        "ValueError with the programs' message.");

  py::class_<Shape> shape(m, "Shape",
                    "Shape(vertices, faces, delta, seed=1, threads=None, progress=None): a mesh\n"
                    "prepared for the Varnholt distance (diameter, base points drawn from seed and\n"
                    "the mesh's content, one persistence diagram per base point), as\n"
                    "varnholt-matrix prepares it. Picklable.");
  shape.def(py::init(&makeShape), py::arg("vertices"), py::arg("faces"), py::arg("delta"),
            py::arg("seed") = 1, py::arg("threads") = py::none(),
            py::arg("progress") = py::none())
      .def_property_readonly("delta", [](const Shape& s) { return s.delta; },
                             "the sampling radius the shape was prepared with, a fraction of its "
                             "diameter")
      .def_property_readonly("seed", [](const Shape& s) { return s.seed; },
                             "the seed its base points were drawn with")
      .def_property_readonly("diameter", [](const Shape& s) { return s.prepared.diameter; },
                             "the diameter estimate, in mesh units")
      .def_property_readonly("average_edge_length",
                             [](const Shape& s) { return s.prepared.avgEdgeLength; },
                             "the mean edge length as a fraction of the diameter")
      .def_property_readonly("epsilon", [](const Shape& s) { return s.prepared.epsilon; },
                             "the tolerance under which two heights count as equal in the\n"
                             "bottleneck distances of a search with this shape first")
      .def_property_readonly("base_points",
                             [](const Shape& s) {
                               return py::array_t<int>(
                                   static_cast<py::ssize_t>(s.prepared.basePoints.size()),
                                   s.prepared.basePoints.data());
                             },
                             "vertex ids of the base points, in sampling order (int32)")
      .def_property_readonly("vertex_count", [](const Shape& s) { return s.prepared.vertexCount; },
                             "the vertices of the mesh's graph")
      .def_property_readonly("edge_count", [](const Shape& s) { return s.prepared.edgeCount; },
                             "the edges of the mesh's graph: the triangles' distinct sides")
      .def_property_readonly("face_count", [](const Shape& s) { return s.prepared.faceCount; },
                             "the mesh's triangles")
      .def("diagram", &diagramOf, py::arg("r"),
           "diagram(r) -> (h0, h1): base point number r's persistence diagram, float64 arrays\n"
           "(k, 2) whose rows are (birth, death) pairs with birth <= death, the order in which\n"
           "GUDHI and persim read them. Both are heights: geodesic distances from the base\n"
           "point as fractions of the diameter. The essential pair (0, the largest height) is\n"
           "the last row of h0.")
      .def("__repr__",
           [](const Shape& s) {
             return "<varnholt.Shape: " + std::to_string(s.prepared.vertexCount) + " vertices, " +
                    std::to_string(s.prepared.basePoints.size()) + " base points, delta " +
                    std::string(py::str(py::float_(s.delta))) + ">";
           })
      .def(py::pickle(&shapeState, &shapeOfState));

  varnholt_python::bindReports(m);
  m.def("_distance", &distanceOf, py::arg("a"), py::arg("b"), py::arg("threads"),
        py::arg("progress"));
  m.def("_bottleneck", &bottleneckOf, py::arg("first"), py::arg("second"), py::arg("epsilon"));
  m.def(
      "_matrix",
      [shape](const py::list& meshes, const py::handle& delta, const py::handle& seed,
              int repeats, const py::handle& threads, const py::object& progress,
              const py::handle& weld) {
        return matrixOf(meshes, delta, seed, repeats, threads, progress, shape, weld);
      },
      py::arg("meshes"), py::arg("delta"), py::arg("seed"), py::arg("repeats"),
      py::arg("threads"), py::arg("progress"), py::arg("weld") = py::none());
  bindCollection(m);
}
