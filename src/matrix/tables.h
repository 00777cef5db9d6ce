// The tables: the matrix as CSV, the long table of pairs, and the partial table a shard writes,
// which `varnholt-matrix merge` joins into the matrix.
#pragma once

#include "collection.h"
#include "pair_search.h"
#include "sharding.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// What the tables say of a shape.
struct ShapeRecord {
  std::string name;
  uint64_t contentHash = 0;
  uint64_t contentBytes = 0;
};

// The parameters and shapes of a run: partial tables merge only when these agree.
struct RunDescription {
  double delta = 0.0;
  uint64_t seed = 0;
  std::vector<ShapeRecord> shapes;
};

RunDescription describeRun(const std::vector<ShapeEntry>& shapes, double delta, uint64_t seed);

// Every pair of a run, in row order (pairIndex).
struct DistanceMatrix {
  RunDescription run;
  std::vector<PairResult> pairs;

  int size() const { return static_cast<int>(run.shapes.size()); }
  // 0 on the diagonal; d(i, j) for i < j, and the same value for j > i.
  double at(int i, int j) const;
};

// The matrix: a header row of names after an empty corner, then one row per shape, its name
// first. Names are quoted as CSV needs.
void writeMatrixCsv(std::ostream& out, const DistanceMatrix& matrix);
// One line per pair: both names, the distance, the realising base points (vertex ids), the
// base-point counts and the diagram comparisons made.
void writePairTable(std::ostream& out, const DistanceMatrix& matrix);

// A shard's pairs with the run they belong to.
struct PartialTable {
  std::string path;  // where it was read from, for the messages
  RunDescription run;
  Shard shard;
  std::vector<PairResult> pairs;
};

void writePartialTable(std::ostream& out, const PartialTable& table);
// Throws MatrixError, naming the file and line, when it is not a complete partial table.
PartialTable readPartialTable(const std::string& path);

// The matrix of partial tables of one run. Throws MatrixError when they belong to different
// runs or when a pair is missing or present more than once.
DistanceMatrix mergePartialTables(const std::vector<PartialTable>& tables);
