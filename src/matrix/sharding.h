// Shards: which pairs of the collection a process computes, and which shapes it prepares.
//
// The shapes are cut into B consecutive blocks, B as small as gives about two block pairs
// (tiles) per shard. The pairs are put in a snake order of tiles (block row a from its left,
// the next row from its right, so that neighbouring tiles share a block) and cut into shards
// of equal pair counts (they differ by at most one). A shard then prepares only the shapes of
// the few blocks its stretch of tiles touches.
#pragma once

#include <string>
#include <vector>

struct Shard {
  int index = 1;  // 1 to count
  int count = 1;
};

struct ShapePair {
  int first = 0;  // first < second
  int second = 0;
};

// "I/N" with 1 <= I <= N; throws MatrixError otherwise.
Shard parseShard(const std::string& text);
std::string describeShard(const Shard& shard);  // "I/N"

// The number of pairs of a collection of `shapeCount` shapes; the index of a pair in row
// order ((0,1), (0,2), ..., (1,2), ...).
long long pairCount(int shapeCount);
long long pairIndex(int shapeCount, const ShapePair& pair);

// The shard (1 to shards) that computes `pair`.
int shardOfPair(int shapeCount, int shards, const ShapePair& pair);

// The pairs `shard` computes, in row order.
std::vector<ShapePair> pairsOfShard(int shapeCount, const Shard& shard);

// The shapes those pairs need, ascending.
std::vector<int> shapesOfPairs(const std::vector<ShapePair>& pairs, int shapeCount);

// The shapes a shard prepares when it only prepares: every count-th shape.
std::vector<int> shapesToPrepareOnly(int shapeCount, const Shard& shard);
