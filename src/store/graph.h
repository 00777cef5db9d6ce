// The store: Graph, the weighted graph of a triangle mesh's sides with the working state of the
// whole computation, and the records it is made of.
//
// Graph's methods are declared here, grouped by the area that defines them; a program that
// calls one links that area (src/<area>, the CMake target varnholt::<area>), whose header
// states what it promises:
//   store        construction, edges and diagnostic dumps (graph_store.cpp); the packed
//                adjacency rows the geodesics and the persistence read (packed_edges.h); the
//                pieces of a graph that is not connected (graph_pieces.h) and the position
//                key welding and the pieces' copies count by (position_key.h)
//   geodesics    distance rows, diameter, base points (geodesics/geodesics.h)
//   persistence  the diagrams of the base points (persistence/persistence.h)
//   bottleneck   distances between diagrams (bottleneck/bottleneck.h)
//   search       the whole run, the Hausdorff search, prepared shapes (search/prepared_shape.h)
// Mesh files become graphs in the mesh area (mesh/mesh_reader.h); the errors, memory and worker
// threads are the system area's (system/errors.h, memory_headroom.h, worker_threads.h).
//
// Units: `diameter` is in mesh units. Once the distance rows are computed, every row entry,
// every height and every diagram value is a fraction of `diameter` (0 to 1).
#pragma once

#include "varnholt/system/errors.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace varnholt {

// ---------------------------------------------------------------------------------------------
// Records and constants
// ---------------------------------------------------------------------------------------------

constexpr double kInitialEpsilon = 1e-11;
constexpr double kEpsilonDivisor = 10000000.0;  // epsilon = avgEdgeLength / 1e7; dividing, not
                                                // multiplying by 1e-7, which can differ in the last bit
constexpr double kUnsetDistance = 987654321.0;  // a row entry not yet written
constexpr double kUnsetHeight = -1.0;           // a vertex whose height was never set
constexpr double kNoiseFactor = 1.1;            // a diagram point needs persistence 1.1 x avgEdgeLength
constexpr double kMatchingNetworkDelta = 1.0 / 18;  // the radius a matching network is built with

// A vertex position, as read from the mesh file.
struct Point3D {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

// One adjacency entry: the neighbour's id and the edge length (1.0 in a matching network).
struct Vertex {
  Vertex(int id, double weight) : id(id), weight(weight) {}
  int id;
  double weight;
};

// Everything the graph keeps per vertex.
struct AdjList {
  std::vector<Vertex> neighbors;    // insertion order
  int mergeCount = 0;               // component merges at this vertex, for the current base point
  double height = kUnsetHeight;
  bool visited = false;             // depth-first search mark on a matching network
  std::vector<int> upNeighbors;     // neighbours above this vertex, in `neighbors` order
  std::vector<int> downNeighbors;   // the other neighbours, in `neighbors` order
};

// Euclidean length of the segment p-q, the squares summed x, then y, then z.
double computePointDistance(const Point3D& p, const Point3D& q);

// The queue entries of the shortest-path runs and range searches, `node`, their order
// `mycomparison` and the Fibonacci heap `NodeHeap`: node_heap.h.

// A failure of the computation that the user can act on (an unwritable result file, a graph
// without extent, a radius the covering cannot use); the message says what and why.
struct GraphError : Error {
  using Error::Error;
};

// A graph in pieces: `vertex` (the smallest id not reached) cannot be reached from `source`,
// so its distances and diameter are not defined. `graphNumber` is 1 or 2 where two graphs are
// computed together, 0 for a graph on its own.
// `pieces`, where the graph's components were counted (computeDiameter counts them), says
// why in describePieces' words (graph_pieces.h): "cannot be reached from vertex 0; the graph is
// not connected: 2 pieces, ...".
struct GraphNotConnected : GraphError {
  GraphNotConnected(int graphNumber, int vertex, int source, int vertexCount,
                    std::string pieces = "");
  int graphNumber;
  int vertex;
  int source;
  int vertexCount;
  std::string pieces;
};

// Phases of computeVarnholtDistance, reported in this order.
enum class Phase { Diameters, Sampling, DistanceRows, Diagrams, Search };

// Watches a run without taking part in it: a progress display or a benchmark's timer.
// Observers never change a result or an output byte.
struct ProgressObserver {
  virtual ~ProgressObserver() = default;
  virtual void phaseStarted(Phase, long long /*steps*/) {}
  virtual void advanced(long long /*stepsDone*/) {}
  virtual void phaseFinished(Phase) {}
  // After the search: base-point comparisons made, out of m x k pairs.
  virtual void searchFinished(long long /*comparisons*/, long long /*pairs*/) {}
};

// The covering's random picks. The program draws from the C library's rand() reseeded from the
// clock; a caller that must repeat itself on any machine gives a seeded generator instead.
struct RandomSource {
  virtual ~RandomSource() = default;
  virtual void reseed() = 0;
  virtual unsigned long draw() = 0;  // reduced modulo the number of uncovered vertices
};

using Diagram = std::vector<std::pair<double, double>>;
using DiagramVertices = std::vector<std::pair<int, int>>;

// computeDiagram's packed tables (diagrams.cpp), owned by the graph. A copy of the graph
// starts without them; they are made again when needed. The slot frees them through the
// deleter set() gives, so that the store needs their name only.
struct DiagramTables;
class DiagramTablesSlot {
 public:
  DiagramTablesSlot();
  ~DiagramTablesSlot();
  DiagramTablesSlot(const DiagramTablesSlot&);
  DiagramTablesSlot& operator=(const DiagramTablesSlot&);
  DiagramTablesSlot(DiagramTablesSlot&&) noexcept;
  DiagramTablesSlot& operator=(DiagramTablesSlot&&) noexcept;
  void clear();  // after an edge operation: the packed neighbour lists no longer hold
  DiagramTables* get() const { return tables_.get(); }
  void set(std::unique_ptr<DiagramTables> tables);

 private:
  std::unique_ptr<DiagramTables, void (*)(DiagramTables*)> tables_{nullptr, nullptr};
};

// Which graph each base point of computeBottleneckDistance(a, b, mode, G2) belongs to: a is of
// graph 1 in modes 0 and 1, b of graph 2 in modes 1 and 3. The search uses 0, 1 and 3.
enum ComparisonMode : int {
  kBothOfGraph1 = 0,      // a and b of graph 1
  kGraph1WithGraph2 = 1,  // a of graph 1, b of graph 2
  kGraph2WithGraph1 = 2,  // a of graph 2, b of graph 1
  kBothOfGraph2 = 3,      // a and b of graph 2
};

class Graph {
 public:
  // -------------------------------------------------------------------------------------------
  // Store (graph_store.cpp)
  // -------------------------------------------------------------------------------------------

  // n vertices without edges; `delta` is the sampling radius as a fraction of the diameter;
  // `faces` is only reported. Distance rows are made as base points need them, so a graph
  // costs memory linear in n until then.
  Graph(int n, double delta, int faces);

  void setVP(std::vector<Point3D> points);
  // Adds the undirected edge a-b of length w unless it is present already or a == b.
  // [O(1) amortised: a long neighbour list is looked up in longNeighborLists]
  void addEdge(int a, int b, double w);
  // Matching-network edges: append (b, 1.0) to a's list; remove the first b from a's list;
  // turn a->b into b->a (the new entry goes to the end of b's list).
  void addDirectedEdge(int a, int b);
  void deleteDirectedEdge(int a, int b);
  void inverseDirectedEdge(int a, int b);
  bool isNeighbor(int a, int b);

  // Diagnostic dumps; not reachable from the command line.
  void printGraph();                          // adjacency lists, to standard output
  void outputWeightedGraph(std::string fileName);  // each edge once, from its smaller end
  void printHeightVal();                      // heights and maxHeight, to standard output

  // -------------------------------------------------------------------------------------------
  // Geodesics and base points (geodesics/: distance_rows.cpp, base_points.cpp)
  // -------------------------------------------------------------------------------------------

  // One Dijkstra run per base point, row r for base point number r, then every row divided
  // by the final `diameter`; sets avgEdgeLength and epsilon. Throws GraphNotConnected when a
  // vertex cannot be reached. The rows that do not exist yet (vertexNum doubles each) are made
  // before the first run; throws MemoryError when that memory cannot be had. The runs are
  // spread over worker threads (VARNHOLT_THREADS); the diameter and farthestVertex are then
  // folded in base-point order, as one run after the other would leave them: farthestVertex is
  // the vertex a Fibonacci heap finalises last in the row that last raised the diameter, the one
  // choice among equal distances a row shows (every row is made on a faster queue: the rows
  // are the same bit for bit).
  void computeShortestDistanceDj();
  // The same rows; after each row finished on the calling thread,
  // progress->advanced(done + rows finished so far) (progress may be null); done is then
  // raised by the count.
  void computeShortestDistanceDj(ProgressObserver* progress, long long& done);
  // Double sweep from vertex 0; leaves the far end of the first sweep as base point 0.
  // Returns the diameter estimate in mesh units. Throws GraphError when it is 0 (fewer than
  // two vertices, or only edges of length 0), GraphNotConnected when the graph is in pieces.
  double computeDiameter();
  // Vertices whose raw distance from v, divided by `diameter`, is below `delta`, in the
  // order the search finalises them (v first). Changes nothing on the graph.
  std::vector<int> computeNeighborInRange(int v);
  // Greedy random covering from `start`; reseeds rand() from the clock. Throws GraphError
  // unless `delta` and `diameter` are above 0 (else the covering would never end).
  void sampleBasePoints(int start);
  // The same covering with the picks drawn from `random` (reseeded once at the start).
  void sampleBasePoints(int start, RandomSource& random);
  // Selections the program does not use: every vertex; every vertex of degree above two;
  // the ids listed in a file (count, then ids; "can't open sample points file" on standard
  // output when it cannot be opened, GraphError when its contents are not such a list).
  void sampleBasePoints();
  void sampleBasePointsWODeg2();
  void sampleBasePoints(std::string fileName);

  // -------------------------------------------------------------------------------------------
  // Persistence diagrams (persistence/: persistence_steps.cpp; computeDiagram,
  // appendAllDiagrams: diagrams.cpp)
  // -------------------------------------------------------------------------------------------

  // Heights (fractions of the diameter) from row baseIndex[v]; v must be a base point whose
  // row exists. Sets maxHeight, 0 when no height is above 0. [O(n)]
  void heightFunc(int v);
  // Orders all vertices by (height, id); throws std::runtime_error("Unconnected Graph!")
  // when some height was never set. Sets maxVertex. [one sort]
  void sortVertices();
  // Splits every neighbourhood into up- and down-neighbours; resets mergeCount. [O(E)]
  void classifyVertices();
  // Zero-dimensional pairs by the top-down union-find sweep (elder rule): (height where the
  // component dies, height of its root), vertex pairs alike; counts merges in mergeCount.
  void pairingH0();
  // The vertex order: height, then id, exact comparisons.
  bool isSmaller(int a, int b);
  // One-dimensional pairs (height(v), height(h)): cycles whose lowest vertex is v, closing at
  // h. A vertex whose cycles are all explained by edges between its up-neighbours yields
  // none. [per vertex with other cycles: a sweep upward until its last cycle closes]
  void pairingH1();
  // The diagram of base point v: the H0 points, the essential pair (0, maxHeight), the H1
  // points, each but the essential one kept unless 1.1 x avgEdgeLength > |a - b|. numH0
  // counts the H0 points and the essential pair. Sets curBase, maxHeight, maxVertex, the
  // pairs and their vertex pairs as the steps above do, the same values, but works on packed
  // tables of its own (made on first use, dropped by any edge operation): the heights,
  // sortedVertices and the neighbour classes on adjLists are left as they are.
  // [one sort, O(E) and the sweeps]
  void computeDiagram(int v);
  // The diagrams of all base points, in base-point order, appended to the lists as
  // computeDiagram would make them one after the other; made on worker threads, each with
  // tables of its own, and changing nothing on the graph. After each diagram finished on the
  // calling thread, observer->advanced(done + diagrams finished so far); done is then raised
  // by the count.
  void appendAllDiagrams(std::vector<Diagram>& diagrams, std::vector<DiagramVertices>& vertices,
                         std::vector<int>& numH0s, ProgressObserver* observer, long long& done);

  // Pieces of pairingH1, for the vertex v = sortedVertices[i] [each O(what it visits)]:
  // cycles whose lowest vertex is v, |upNeighbors| - mergeCount - 1 (0 or less: none);
  int cycleCount(int v);
  // how many of them edges between v's up-neighbours explain (k <= cycleCount);
  int adjacencyUnionCount(int v);
  // the upward sweep from v, one branch slot per upward edge; appends up to c pairs;
  void sweepBranches(int i, int c);
  void setSweepEntry(int index, int value);  // remembers the index for the reset
  // Appends the points of `pairs` that pass the noise filter, with their vertex pairs.
  void appendPersistentPairs(const std::vector<std::pair<double, double>>& pairs,
                             const std::vector<std::pair<int, int>>& vertices);

  // -------------------------------------------------------------------------------------------
  // Diagram distances (bottleneck/bottleneck.cpp)
  // -------------------------------------------------------------------------------------------

  // Bottleneck distance between A and B (each point may go to its own diagonal point (x, x));
  // extends both in place. Reads only epsilon and infinity of this graph. Memory linear in
  // the points, kept by the calling thread for its next call. [about (P + Q)^1.5 log]
  double computeBottleneckDistanceDiagram(std::vector<std::pair<double, double>>& A,
                                          std::vector<std::pair<double, double>>& B);
  // On a matching network: 1 when the path was extended to an augmenting path, else 0.
  int DFS(int v, std::vector<int>& path);
  // Distance between the stored diagrams of base points a and b: the larger of the H0 and H1
  // bottleneck distances. `mode` is a ComparisonMode: which graph each base point belongs to.
  double computeBottleneckDistance(int a, int b, int mode, Graph& G2);

  // -------------------------------------------------------------------------------------------
  // Graph distance and report (search/graph_distance.cpp; the search itself, which also runs on
  // prepared shapes, is in hausdorff_search.cpp: see prepared_shape.h)
  // -------------------------------------------------------------------------------------------

  // The whole computation on this graph (G1) and G2: result file, diameters, sampling, rows,
  // diagrams, Hausdorff search, report. Returns the Varnholt distance. Throws GraphError when
  // the result file cannot be opened (before any work) or written.
  double computeVarnholtDistance(Graph& G2, std::string& resultFileName);
  // The Hausdorff search alone, over the stored diagrams of both graphs' base points:
  // returns the larger of the forward and backward values (ties go to the backward pass) and
  // sets the realising (G1 vertex, G2 vertex) pair. Counts base-point comparisons made. Worker
  // threads compute comparisons the search is about to ask for; it decides with the same
  // values in the same order as alone.
  double searchVarnholtDistance(Graph& G2, std::pair<int, int>& realisingPair,
                                long long& comparisons);

  // -------------------------------------------------------------------------------------------
  // Fields
  // -------------------------------------------------------------------------------------------

  std::vector<std::vector<double>> shortestDist;  // row r: distances from base point number r
  std::vector<int> basePoints;  // vertex ids in sampling order
  int vertexNum;
  int edgeNum = 0;
  int faceNum;
  std::vector<AdjList> adjLists;
  // The ids on each neighbour list that addEdge made longer than a short scan, so that a vertex
  // of huge degree costs O(1) per edge; a list that deleteDirectedEdge shortens loses its index.
  std::unordered_map<int, std::unordered_set<int>> longNeighborLists;
  std::vector<Point3D> VP;
  std::vector<int> sortedVertices;  // ascending (height, id)
  int curBase = -1;
  int farthestVertex = -1;
  double maxHeight = 0.0;
  int maxVertex = 0;
  double diameter = 0.0;         // mesh units, never normalised
  double totalEdgeLength = 0.0;
  double avgEdgeLength = 0.0;    // fraction of diameter
  double delta;
  double epsilon = kInitialEpsilon;
  double infinity = std::numeric_limits<double>::max();
  std::vector<int> baseIndex;  // base-point number per vertex id, or -1
  std::vector<std::pair<double, double>> pairsH0;
  std::vector<std::pair<double, double>> pairsH1;
  std::vector<std::pair<double, double>> diagram;
  std::vector<std::pair<int, int>> pairVerticesH0;
  std::vector<std::pair<int, int>> pairVerticesH1;
  std::vector<std::pair<int, int>> diagramVertices;
  int numH0 = 0;
  // On the first graph only: the stored diagrams of both graphs, by base-point number.
  std::vector<Diagram> diagrams1;
  std::vector<Diagram> diagrams2;
  std::vector<DiagramVertices> diagramVertices1;
  std::vector<DiagramVertices> diagramVertices2;
  std::vector<int> numH0s1;
  std::vector<int> numH0s2;

  // persistence working state: tables sized once and reused by every base point, so that a
  // diagram allocates nothing per vertex. Entries of the sweep no sweep is using hold -1.
  std::vector<int> componentParent;  // pairingH0's union-find over vertex ids
  std::vector<int> sweepTable;       // pairingH1's sweep: vertex ids 0..N-1, branch slots N+1..N+m
  std::vector<int> sweepWritten;     // indices of sweepTable written by the current sweep
  std::vector<int> branchSlot;       // per vertex id: the branch slot it owns in the current sweep
  std::vector<int> upNeighborGroup;  // adjacencyUnionCount's union-find over upNeighbors positions
  DiagramTablesSlot diagramTables;  // computeDiagram's own tables

  // Not owned; may be null. Told of the phases of computeVarnholtDistance.
  ProgressObserver* observer = nullptr;
};

}  // namespace varnholt

// The graph keeps the name it has always had in its users' code.
using varnholt::Graph;
