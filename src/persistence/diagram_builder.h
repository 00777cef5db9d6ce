// The diagram of one base point from packed tables (diagram_builder.cpp): the pairings of the
// step-by-step methods, in the same order and with the same arithmetic, read from a packed copy
// of the neighbour lists and the vertex ranks.
#pragma once

#include "varnholt/store/graph.h"
#include "varnholt/persistence/neighbor_table.h"

#include <cstdint>

namespace varnholt {

namespace persistence {

// The result of one base point, as computeDiagram leaves it on the graph.
struct DiagramResult {
  Diagram diagram;
  DiagramVertices vertices;
  int numH0 = 0;
  double maxHeight = 0.0;
  int maxVertex = 0;
  std::vector<std::pair<double, double>> pairsH0;
  std::vector<std::pair<int, int>> pairVerticesH0;
  std::vector<std::pair<double, double>> pairsH1;
  std::vector<std::pair<int, int>> pairVerticesH1;
};

// One thread's tables for the diagrams of one graph, sized once: each base point costs one
// sort, O(E) and the sweeps, and allocates nothing per vertex.
//
// The pairings walk the vertices in height order, down once and up from every vertex that
// closes cycles, so they work on ranks (places in that order) instead of vertex ids: the
// neighbour lists are copied by rank once per base point, and every walk then reads its tables
// in order, where by id each step would be a jump through memory. The up-neighbours of the
// vertex of rank p are its neighbours of rank above p, in neighbour order, exactly the list
// classifyVertices makes. Ties between vertices go by vertex id, as by the steps.
//
// Whether a vertex needs a sweep depends on its merges, known when pairH0 passes it, and on the
// edges among its up-neighbours, counted when its list is copied; pairH0 records the cycle count
// of the sweep there, or 0 for none.
class DiagramBuilder {
 public:
  explicit DiagramBuilder(const NeighborTable& neighbors);

  // The diagram of base point v whose heights, by vertex id, are `heights`.
  void build(int v, const std::vector<double>& heights, double epsilon, double avgEdgeLength,
             DiagramResult& result);

 private:
  friend struct RankSweepView;
  static constexpr int kVerticesPerBucket = 4;
  static constexpr size_t kInsertionSortedBucket = 16;
  struct RankedVertex {
    double height;
    int id;
    int place;
  };
  static constexpr int kDigitBits = 11;
  static constexpr int kDigitValues = 1 << kDigitBits;
  static constexpr int kDigitPasses = (64 + kDigitBits - 1) / kDigitBits;
  static int digitOf(uint64_t key, int pass) {
    return static_cast<int>((key >> (pass * kDigitBits)) & (kDigitValues - 1));
  }
  void orderVertices();
  void sortBucket(uint32_t begin, uint32_t end);
  void sortByDigits();
  void rankNeighbors();
  void pairH0(double epsilon, DiagramResult& result);
  void pairH1(DiagramResult& result);
  int adjacencyUnionCount(int place, bool allUp);
  int adjacencyUnionCountByLists(int p);
  void sweepBranches(int i, int c, DiagramResult& result);
  // The neighbours of rank p: those below it, then those above it, each part in neighbour order.
  const int* neighborsBegin(int p) const { return rankedIds_.data() + rankedStart_[p]; }
  const int* upBegin(int p) const { return rankedIds_.data() + rankedUp_[p]; }
  const int* neighborsEnd(int p) const { return rankedIds_.data() + rankedStart_[p + 1]; }
  // Read where pairs are made and components merge, which the walks do seldom.
  double heightOfRank(int p) const { return heights_[idOfRank_[p]]; }

  const NeighborTable& neighbors_;
  const int N_;
  std::vector<int> idOfRank_;        // vertex ids in ascending (height, id)
  const double* heights_ = nullptr;  // of the current base point, by vertex id
  // neighbours of rank p: rankedIds_[rankedStart_[p]] .. [p + 1] - 1
  std::vector<int> rankedStart_;
  std::vector<int> rankedUp_;   // the first of them above p
  std::vector<int> rankedIds_;  // their ranks
  // Three uses in turn: orderVertices' second buffer; the rank of each place of the neighbour
  // table while rankNeighbors copies the lists; pairH0's union-find over ranks, then the sweeps'
  // table: ranks 0..N-1, branch slots N+1..N+m. Between sweeps every entry holds kUnsetEntry.
  std::vector<int> table_;
  // Per rank: the adjacency union count (kCountByLists: still to be counted), then the cycles
  // its sweep must close, 0: no sweep.
  std::vector<int> sweepCycles_;
  std::vector<char> isUpSlot_;  // per neighbour slot of the vertex being copied: above it
  std::vector<int> group_;      // adjacencyUnionCount's union-find over neighbour slots
  std::vector<int> upRanks_;    // rankNeighbors: the up-neighbours of the vertex being copied
  // adjacencyUnionCountByLists: (rank, slot) of up-neighbours
  std::vector<std::pair<int, int>> upOrder_;
  std::vector<uint32_t> bucketEnd_;    // orderVertices: per bucket, the rank after its last
  std::vector<RankedVertex> bucket_;   // sortBucket: the bucket being sorted
  std::vector<uint32_t> digitCounts_;  // sortByDigits: per pass, keys per digit value
};

}  // namespace persistence

}  // namespace varnholt
