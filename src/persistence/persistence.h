// Persistence: the diagram of each base point's height function, the geodesic distance from it.
//
// Promises: the step-by-step pairings on the graph's own fields (Graph::heightFunc to
// Graph::pairingH1) and the program's route on packed tables (Graph::computeDiagram,
// Graph::appendAllDiagrams, computeBasePointDiagrams) give the same pairs in the same order with
// the same arithmetic; a diagram keeps the points whose persistence passes the noise filter.
// Diagrams are made on worker threads and never depend on their number. Builds on geodesics
// (the rows, held or streamed), the store and the system areas.
//
// Files: persistence_steps.cpp (the steps), persistence_kernel.h (the pairing rules both routes
// share), union_find.h, diagrams.cpp (whole diagrams from packed tables), diagram_builder.h/.cpp
// (one diagram from the packed tables), neighbor_table.h/.cpp (the packed neighbour lists),
// base_point_diagrams.cpp (rows and diagrams together, rows held or streamed).
#pragma once

#include "varnholt/store/graph.h"

#include <utility>
#include <vector>

namespace varnholt {

// Where computeBasePointDiagrams keeps the distance rows.
enum class RowsRoute {
  Automatic,  // held when they fit what the process can have and can be had, else the rows
              // that fit are held and only the rest streamed; VARNHOLT_ROWS=streamed in the
              // environment makes it Streamed, VARNHOLT_ROWS=partly PartlyStreamed
  Streamed,   // never held: each row is made twice, once for the diameter, once for its diagram
  PartlyStreamed,  // the first half of the rows held (as many as fit), the others streamed
};
// Where one graph's diagrams go, by base-point number; `vertices` may be null.
struct DiagramLists {
  std::vector<Diagram>* diagrams;
  std::vector<DiagramVertices>* vertices;
  std::vector<int>* numH0s;
};
struct GraphDiagrams {
  Graph* graph;
  DiagramLists lists;
};
// The distance rows and then the diagram of every base point of each graph, in order, the
// diagrams appended as appendAllDiagrams makes them. Held rows stay on their graph as
// computeShortestDistanceDj leaves them; a streamed graph ends with no rows, memory growing
// with the threads instead of the base points: a first pass finds each row's largest entry (the
// diameter depends on all of them), a second makes each row again and its diagram at once. Both
// routes give the same diameter, farthestVertex, epsilon and diagrams, bit for bit. Tells the
// observer (may be null) of the phases DistanceRows and Diagrams, steps counted over all graphs.
void computeBasePointDiagrams(const std::vector<GraphDiagrams>& graphs, ProgressObserver* observer,
                              RowsRoute route = RowsRoute::Automatic);
// Orders (id, height) pairs by height, then id.
bool compareHeight(const std::pair<int, double>& a, const std::pair<int, double>& b);

}  // namespace varnholt
