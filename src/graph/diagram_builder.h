// The diagram of one base point from packed tables (diagram_builder.cpp): the pairings of the
// step-by-step methods, in the same order and with the same arithmetic, read from a packed copy
// of the neighbour lists and the vertex ranks.
#pragma once

#include "graph.h"
#include "neighbor_table.h"

#include <cstdint>

namespace persistence {

// The result of one base point, as computeDiagram leaves it on the graph.
struct DiagramResult {
  Diagram diagram;
  DiagramVertices vertices;
  int numH0 = 0;
  double maxHeight = 0.0;
  int maxVertex = 0;
  vector<pair<double, double>> pairsH0;
  vector<pair<int, int>> pairVerticesH0;
  vector<pair<double, double>> pairsH1;
  vector<pair<int, int>> pairVerticesH1;
};

// One thread's tables for the diagrams of one graph, sized once: each base point costs one
// sort, O(E) and the sweeps, and allocates nothing per vertex.
//
// The up-neighbours of v are its neighbours of higher rank, in neighbour order, exactly the list
// classifyVertices makes, so they are filtered where they are needed instead of being stored.
// Whether a vertex needs a sweep depends only on its merges and on which of its neighbours lie
// above it, both known when pairH0 passes it, so pairH0 decides it there and records the cycle
// count of the sweep, or 0 for none.
class DiagramBuilder {
 public:
  explicit DiagramBuilder(const NeighborTable& neighbors);

  // The diagram of base point v whose heights, by vertex id, are `heights`. Works on the places
  // of the neighbour table; the pairs and the diagram name vertex ids.
  void build(int v, const vector<double>& heights, double epsilon, double avgEdgeLength,
             DiagramResult& result);

 private:
  friend struct PackedSweepView;
  static constexpr int kDigitBits = 11;
  static constexpr int kDigitValues = 1 << kDigitBits;
  static constexpr int kDigitPasses = (64 + kDigitBits - 1) / kDigitBits;
  static int digitOf(uint64_t key, int pass) {
    return static_cast<int>((key >> (pass * kDigitBits)) & (kDigitValues - 1));
  }
  void orderVertices();
  void pairH0(double epsilon, DiagramResult& result);
  void pairH1(DiagramResult& result);
  int adjacencyUnionCount(int v);
  int adjacencyUnionCountByLists(int v);
  void sweepBranches(int i, int c, DiagramResult& result);
  int branchSlotOf(int h) const;

  const NeighborTable& neighbors_;
  const int N_;
  vector<double> heights_;  // of the current base point, by place
  vector<int> sorted_;      // places in ascending (height, id)
  vector<int> rank_;        // position in sorted_, per place
  // pairH0's union-find over vertex ids, then the sweeps' table: vertex ids 0..N-1, branch
  // slots N+1..N+m; between sweeps every entry holds kUnsetEntry.
  vector<int> table_;
  vector<int> sweepCycles_;  // per place: the cycles its sweep must close, 0: no sweep
  vector<char> isUpSlot_;    // per neighbour slot of the vertex pairH0 is at: above it
  vector<int> group_;        // adjacencyUnionCount's union-find over neighbour slots
  vector<int> up_;           // the up-neighbours of the vertex being swept
  vector<pair<int, int>> upOrder_;  // adjacencyUnionCountByLists: (id, slot) of up-neighbours
  vector<uint32_t> digitCounts_;    // orderVertices: per pass, keys per digit value
};

}  // namespace persistence
