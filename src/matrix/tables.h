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
  int vertexCount = 0;
};

// The parameters and shapes of a run: partial tables merge only when these agree.
struct RunDescription {
  double delta = 0.0;
  uint64_t seed = 0;  // the seed of the first draw; draw d has seed + d
  int draws = 1;      // independent draws of every shape's base points
  std::vector<ShapeRecord> shapes;
};

RunDescription describeRun(const std::vector<ShapeEntry>& shapes, double delta, uint64_t seed,
                           int draws);

// Every pair of a run, in row order (pairIndex), for every draw.
struct DistanceMatrix {
  RunDescription run;
  std::vector<std::vector<varnholt::PairResult>> draws;  // by draw, then in row order

  int size() const { return static_cast<int>(run.shapes.size()); }
  // The first draw's pairs: the matrix.
  const std::vector<varnholt::PairResult>& pairs() const { return draws.front(); }
  // 0 on the diagonal; d(i, j) of the first draw for i < j, and the same value for j > i.
  double at(int i, int j) const;
};

// The matrix: a header row of names after an empty corner, then one row per shape, its name
// first. Names are quoted as CSV needs.
void writeMatrixCsv(std::ostream& out, const DistanceMatrix& matrix);
// One line per pair: both names, the distance, the realising base points (vertex ids), the
// base-point counts and the diagram comparisons made; with several draws, every draw's lines,
// draw after draw, with the draw's seed in a last column.
void writePairTable(std::ostream& out, const DistanceMatrix& matrix);

// With several draws: one line per pair in row order, both names, the number of draws, and the
// mean, minimum, maximum and sample standard deviation (divisor draws - 1) of its distances,
// summed in draw order.
void writeStatisticsCsv(std::ostream& out, const DistanceMatrix& matrix);

// A shard's pairs with the run they belong to.
struct PartialTable {
  std::string path;  // where it was read from, for the messages
  RunDescription run;
  Shard shard;
  std::vector<std::vector<varnholt::PairResult>> draws;  // by draw: the shard's pairs in row order
};

// The table ends with a checksum of everything before it.
void writePartialTable(std::ostream& out, const PartialTable& table);
// Throws MatrixError, naming the file and line, when it is not a complete partial table of
// this program, when its checksum does not match, or when a value is out of its range (a
// distance that is not a number in [0, 1], a vertex id outside its mesh).
PartialTable readPartialTable(const std::string& path);

// The matrix of partial tables of one run. Throws MatrixError when they belong to different
// runs or when a pair is missing or present more than once.
DistanceMatrix mergePartialTables(const std::vector<PartialTable>& tables);
