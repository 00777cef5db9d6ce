// Pairs in a snake order of block pairs, cut into shards of equal pair counts.
#include "sharding.h"

#include "matrix_error.h"
#include "numbers.h"

#include <algorithm>

namespace {

// About this many block pairs per shard: small tiles let a cut fall anywhere without a shard
// reaching into many blocks.
constexpr long long kTilesPerShard = 2;

int blockCount(int shapeCount, int shards) {
  int blocks = 1;
  while (static_cast<long long>(blocks) * (blocks + 1) / 2 < kTilesPerShard * shards &&
         blocks < shapeCount)
    ++blocks;
  return blocks;
}

// Block b holds the shapes blockStart(b) to blockStart(b + 1) - 1.
int blockStart(int block, int blocks, int shapeCount) {
  return static_cast<int>(static_cast<long long>(block) * shapeCount / blocks);
}

// Every pair once, tile after tile: block row a takes the tiles (a, a) .. (a, B - 1), the next
// row the same tiles backwards, so that neighbouring tiles share a block; within a tile, pairs
// in row order.
std::vector<ShapePair> snakeOrder(int shapeCount, int blocks) {
  std::vector<ShapePair> order;
  order.reserve(static_cast<size_t>(pairCount(shapeCount)));
  for (int a = 0; a < blocks; ++a) {
    for (int k = 0; k < blocks - a; ++k) {
      const int b = a % 2 == 0 ? a + k : blocks - 1 - k;
      for (int i = blockStart(a, blocks, shapeCount); i < blockStart(a + 1, blocks, shapeCount);
           ++i)
        for (int j = std::max(blockStart(b, blocks, shapeCount), i + 1);
             j < blockStart(b + 1, blocks, shapeCount); ++j)
          order.push_back({i, j});
    }
  }
  return order;
}

}  // namespace

Shard parseShard(const std::string& text) {
  const size_t slash = text.find('/');
  Shard shard;
  if (slash == std::string::npos || !parseInteger(text.substr(0, slash), shard.index) ||
      !parseInteger(text.substr(slash + 1), shard.count) || shard.count < 1 ||
      shard.index < 1 || shard.index > shard.count)
    throw MatrixError("the option '--shard' needs I/N with 1 <= I <= N, e.g. 2/8; found '" +
                      text + "'");
  return shard;
}

std::string describeShard(const Shard& shard) {
  return std::to_string(shard.index) + "/" + std::to_string(shard.count);
}

long long pairCount(int shapeCount) {
  return static_cast<long long>(shapeCount) * (shapeCount - 1) / 2;
}

long long pairIndex(int shapeCount, const ShapePair& pair) {
  const long long i = pair.first;
  return i * shapeCount - i * (i + 1) / 2 + (pair.second - pair.first - 1);
}

// Shard s (1 to S) takes the pairs floor((s - 1) P / S) to floor(s P / S) - 1 of the order.
std::vector<int> shardOfEveryPair(int shapeCount, int shards) {
  const std::vector<ShapePair> order = snakeOrder(shapeCount, blockCount(shapeCount, shards));
  const long long pairs = static_cast<long long>(order.size());
  std::vector<int> shardOfPair(order.size());
  for (long long k = 0; k < pairs; ++k)
    shardOfPair[pairIndex(shapeCount, order[k])] = static_cast<int>(k * shards / pairs) + 1;
  return shardOfPair;
}

std::vector<ShapePair> pairsOfShard(int shapeCount, const Shard& shard) {
  const std::vector<int> shardOfPair = shardOfEveryPair(shapeCount, shard.count);
  std::vector<ShapePair> pairs;
  size_t p = 0;
  for (int i = 0; i < shapeCount; ++i)
    for (int j = i + 1; j < shapeCount; ++j, ++p)
      if (shardOfPair[p] == shard.index) pairs.push_back({i, j});
  return pairs;
}

std::vector<int> shapesOfPairs(const std::vector<ShapePair>& pairs, int shapeCount) {
  std::vector<char> needed(shapeCount, 0);
  for (const ShapePair& pair : pairs) needed[pair.first] = needed[pair.second] = 1;
  std::vector<int> shapes;
  for (int s = 0; s < shapeCount; ++s)
    if (needed[s]) shapes.push_back(s);
  return shapes;
}

std::vector<int> shapesToPrepareOnly(int shapeCount, const Shard& shard) {
  std::vector<int> shapes;
  for (int s = shard.index - 1; s < shapeCount; s += shard.count) shapes.push_back(s);
  return shapes;
}
