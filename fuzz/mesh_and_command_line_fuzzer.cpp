// Fuzz target: the command line and the mesh reader (every format it reads) on arbitrary bytes
// and, for small meshes that are read and lie in one piece, the whole computation up to the
// distance.
//
// An input is the command-line words, one per line, then a NUL byte, then the bytes of a mesh
// file; an input without a NUL is a mesh file alone, read with a valid command line (binary
// meshes hold NUL bytes, so their seeds carry the words). Every
// input must end in a parsed command line or one "ERROR: " line, and in a graph or one line
// naming the file; a graph in one piece must give finite rows, diagrams and distance, all
// fractions of the diameter. A broken promise aborts, which the fuzzer reports with the input.
#include "command_line.h"
#include "varnholt/mesh/mesh_reader.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace varnholt;

using std::pair;
using std::vector;

namespace {

// The computation grows with the vertex count times the base-point counts of both graphs;
// beyond these a run would take seconds and the fuzzer would mostly wait.
constexpr int kMaxComputedVertices = 200;
constexpr long long kMaxComputedRowEntries = 20000;  // base points x vertices, per graph
constexpr long long kMaxComparedPairs = 2500;        // base points of G1 x base points of G2

const std::vector<std::string> kValidWords = {"-g", "mesh.off", "-G", "mesh.off", "-d",
                                              "0.5", "-D", "0.5", "-r", "result.txt"};

std::string meshPath;  // the scratch file the mesh bytes are written to, one per process

[[noreturn]] void broken(const std::string& promise, const std::string& detail) {
  std::fprintf(stderr, "broken promise: %s: %s\n", promise.c_str(), detail.c_str());
  std::abort();
}

bool isOneLine(const std::string& text) {
  return !text.empty() && text.find('\n') == text.size() - 1;
}

// Standard output and standard error of the code under test, kept for the checks.
class CapturedStreams {
 public:
  CapturedStreams()
      : out_(std::cout.rdbuf(outText_.rdbuf())), err_(std::cerr.rdbuf(errText_.rdbuf())) {}
  ~CapturedStreams() {
    std::cout.rdbuf(out_);
    std::cerr.rdbuf(err_);
  }
  std::string err() const { return errText_.str(); }

 private:
  std::ostringstream outText_, errText_;
  std::streambuf* out_;
  std::streambuf* err_;
};

struct CommandLine {
  bool parsed = false;
  double firstDelta = 0.0;
  double secondDelta = 0.0;
};

CommandLine parseWords(const std::vector<std::string>& words) {
  std::vector<std::string> storage = {"varnholt"};
  storage.insert(storage.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& word : storage) argv.push_back(word.data());
  argv.push_back(nullptr);

  std::string firstMesh, secondMesh, resultFile;
  CommandLine line;
  std::string err;
  {
    CapturedStreams captured;
    line.parsed = ParseCommand(static_cast<int>(storage.size()), argv.data(), firstMesh,
                               secondMesh, line.firstDelta, line.secondDelta, resultFile);
    err = captured.err();
  }
  if (!line.parsed) {
    if (!isOneLine(err) || err.rfind("ERROR: ", 0) != 0)
      broken("a refused command line gives one ERROR line", err);
  } else if (!err.empty()) {
    broken("an accepted command line writes no error", err);
  } else if (!(line.firstDelta > 0) || !(line.secondDelta > 0)) {
    // An infinite delta is accepted: the first base point covers the whole graph.
    broken("an accepted delta is a positive number", std::to_string(line.firstDelta) + " " +
                                                         std::to_string(line.secondDelta));
  }
  return line;
}

std::vector<std::string> splitLines(const uint8_t* data, size_t size) {
  std::vector<std::string> words;
  std::string word;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      words.push_back(word);
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

void writeMeshFile(const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(meshPath.c_str(), "wb");
  if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
    std::perror(meshPath.c_str());
    std::exit(2);  // the machine, not the code under test
  }
}

// Reads the scratch mesh file; false when it is refused, with the refusal checked.
bool readMesh(double delta, Graph& graph) {
  try {
    graph = readMeshGraph(meshPath, delta);
    return true;
  } catch (const MeshFileError& e) {
    const std::string message = std::string(e.what()) + "\n";
    if (!isOneLine(message) || message.rfind(meshPath + ": ", 0) != 0)
      broken("a refused mesh gives one line naming the file", message);
    for (const char c : message.substr(0, message.size() - 1))
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
        broken("a refusal shows no control bytes", message);
    return false;
  }
}

// The mesh of a file, given again as arrays, passes the same checks unchanged.
void checkArraysReadAlike(const Graph& g) {
  std::vector<double> coordinates;
  for (const Point3D& p : g.VP) coordinates.insert(coordinates.end(), {p.x, p.y, p.z});
  try {
    const Mesh mesh = meshFromArrays(coordinates.data(), g.VP.size(), nullptr, 0, "arrays");
    if (mesh.points.size() != g.VP.size()) broken("arrays keep every vertex", "");
  } catch (const MeshFileError& e) {
    broken("the points of a mesh that is read pass as arrays", e.what());
  }
}

void checkReadGraph(const Graph& g) {
  if (g.vertexNum < 2) broken("a graph that is read has two vertices or more", "");
  if (static_cast<int>(g.VP.size()) != g.vertexNum) broken("one point per vertex", "");
  for (const Point3D& p : g.VP)
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
      broken("coordinates are finite", "");
  for (const AdjList& list : g.adjLists)
    for (const Vertex& entry : list.neighbors)
      if (!std::isfinite(entry.weight) || entry.weight < 0) broken("edge lengths are finite", "");
  if (!std::isfinite(g.totalEdgeLength)) broken("the total edge length is finite", "");
}

bool isConnected(const Graph& g) {
  std::vector<char> reached(g.vertexNum, 0);
  std::vector<int> stack = {0};
  reached[0] = 1;
  int count = 1;
  while (!stack.empty()) {
    const int v = stack.back();
    stack.pop_back();
    for (const Vertex& entry : g.adjLists[v].neighbors)
      if (!reached[entry.id]) {
        reached[entry.id] = 1;
        ++count;
        stack.push_back(entry.id);
      }
  }
  return count == g.vertexNum;
}

// The same draws on every run, so that a finding repeats.
struct FixedDraws : RandomSource {
  std::uint64_t state = 0;
  void reseed() override { state = 1; }
  unsigned long draw() override {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<unsigned long>(state >> 33);
  }
};

bool isFraction(double value) { return std::isfinite(value) && value >= 0 && value <= 1; }

void checkRowsAndScales(const Graph& g) {
  if (!std::isfinite(g.diameter) || !(g.diameter > 0)) broken("the diameter is positive", "");
  if (!std::isfinite(g.avgEdgeLength) || !(g.avgEdgeLength > 0) || !(g.epsilon > 0))
    broken("the average edge length and epsilon are positive numbers", "");
  for (const vector<double>& row : g.shortestDist)
    for (double entry : row)
      if (!isFraction(entry))
        broken("row entries are fractions of the diameter", std::to_string(entry));
}

void storeDiagrams(Graph& source, vector<Diagram>& diagrams, vector<DiagramVertices>& vertices,
                   vector<int>& numH0s) {
  for (int v : source.basePoints) {
    source.computeDiagram(v);
    for (const pair<double, double>& point : source.diagram)
      if (!isFraction(point.first) || !isFraction(point.second))
        broken("diagram points are fractions of the diameter", "");
    diagrams.push_back(source.diagram);
    vertices.push_back(source.diagramVertices);
    numH0s.push_back(source.numH0);
  }
}

// The program's computation without the clock and the result file.
void computeDistance(Graph& g1, Graph& g2) {
  FixedDraws draws;
  g1.computeDiameter();
  g2.computeDiameter();
  draws.reseed();
  const int start1 = static_cast<int>(draws.draw() % g1.vertexNum);
  const int start2 = static_cast<int>(draws.draw() % g2.vertexNum);
  g1.sampleBasePoints(start1, draws);
  g2.sampleBasePoints(start2, draws);
  const long long m = static_cast<long long>(g1.basePoints.size());
  const long long k = static_cast<long long>(g2.basePoints.size());
  if (m * g1.vertexNum > kMaxComputedRowEntries || k * g2.vertexNum > kMaxComputedRowEntries)
    return;
  g1.computeShortestDistanceDj();
  g2.computeShortestDistanceDj();
  checkRowsAndScales(g1);
  checkRowsAndScales(g2);
  storeDiagrams(g1, g1.diagrams1, g1.diagramVertices1, g1.numH0s1);
  storeDiagrams(g2, g1.diagrams2, g1.diagramVertices2, g1.numH0s2);
  if (m * k > kMaxComparedPairs) return;
  pair<int, int> realisingPair;
  long long comparisons = 0;
  const double distance = g1.searchVarnholtDistance(g2, realisingPair, comparisons);
  if (!isFraction(distance))
    broken("the distance is a fraction of the diameters", std::to_string(distance));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  meshPath = (std::filesystem::temp_directory_path() /
              ("varnholt-fuzz-" + std::to_string(getpid()) + ".off"))
                 .string();
  std::atexit([] { std::remove(meshPath.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* separator = static_cast<const uint8_t*>(std::memchr(data, '\0', size));
  const std::vector<std::string> words =
      separator ? splitLines(data, static_cast<size_t>(separator - data)) : kValidWords;
  const uint8_t* mesh = separator ? separator + 1 : data;
  const size_t meshSize = size - static_cast<size_t>(mesh - data);

  const CommandLine line = parseWords(words);
  writeMeshFile(mesh, meshSize);
  Graph g1(0, 0.0, 0);
  if (!readMesh(line.parsed ? line.firstDelta : 0.5, g1)) return 0;
  checkReadGraph(g1);
  checkArraysReadAlike(g1);
  if (!line.parsed || g1.vertexNum > kMaxComputedVertices || !isConnected(g1)) return 0;
  // The same file as both meshes, as in a run with -g and -G naming one file.
  Graph g2(0, 0.0, 0);
  if (!readMesh(line.secondDelta, g2)) broken("a mesh is read alike with any delta", "");
  computeDistance(g1, g2);
  return 0;
}
