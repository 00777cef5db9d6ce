// Tiles of block pairs, given to shards by pair count.
#include "sharding.h"

#include "matrix_error.h"
#include "numbers.h"

#include <algorithm>

namespace {

struct Tile {
  int firstBlock = 0;
  int secondBlock = 0;  // firstBlock <= secondBlock
  long long pairs = 0;
};

int blockCount(int shapeCount, int shards) {
  int blocks = 1;
  while (static_cast<long long>(blocks) * (blocks + 1) / 2 < shards && blocks < shapeCount)
    ++blocks;
  return blocks;
}

// Block b holds the shapes blockStart(b) to blockStart(b + 1) - 1.
int blockStart(int block, int blocks, int shapeCount) {
  return static_cast<int>(static_cast<long long>(block) * shapeCount / blocks);
}

std::vector<Tile> tilesOf(int shapeCount, int blocks) {
  const auto blockSize = [&](int b) -> long long {
    return blockStart(b + 1, blocks, shapeCount) - blockStart(b, blocks, shapeCount);
  };
  std::vector<Tile> tiles;
  for (int a = 0; a < blocks; ++a) {
    for (int b = a; b < blocks; ++b) {
      const long long sizeA = blockSize(a), sizeB = blockSize(b);
      tiles.push_back({a, b, a == b ? sizeA * (sizeA - 1) / 2 : sizeA * sizeB});
    }
  }
  return tiles;
}

// Largest tile first (ties: the earlier tile), each to the shard with the fewest pairs so far
// (ties: the lower shard).
std::vector<int> assignTiles(const std::vector<Tile>& tiles, int shards) {
  std::vector<size_t> order(tiles.size());
  for (size_t t = 0; t < order.size(); ++t) order[t] = t;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t x, size_t y) { return tiles[x].pairs > tiles[y].pairs; });
  std::vector<long long> load(shards, 0);
  std::vector<int> shardOfTile(tiles.size(), 0);
  for (size_t t : order) {
    const int lightest =
        static_cast<int>(std::min_element(load.begin(), load.end()) - load.begin());
    shardOfTile[t] = lightest + 1;
    load[lightest] += tiles[t].pairs;
  }
  return shardOfTile;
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

std::vector<int> shardOfEveryPair(int shapeCount, int shards) {
  const int blocks = blockCount(shapeCount, shards);
  const std::vector<Tile> tiles = tilesOf(shapeCount, blocks);
  const std::vector<int> shardOfTile = assignTiles(tiles, shards);
  std::vector<int> blockOf(shapeCount);
  for (int b = 0; b < blocks; ++b)
    for (int s = blockStart(b, blocks, shapeCount); s < blockStart(b + 1, blocks, shapeCount); ++s)
      blockOf[s] = b;
  // Tiles are numbered in (firstBlock, secondBlock) order.
  const auto tileIndex = [blocks](int a, int b) { return a * blocks - a * (a - 1) / 2 + (b - a); };
  std::vector<int> shardOfPair;
  shardOfPair.reserve(static_cast<size_t>(pairCount(shapeCount)));
  for (int i = 0; i < shapeCount; ++i)
    for (int j = i + 1; j < shapeCount; ++j)
      shardOfPair.push_back(shardOfTile[tileIndex(blockOf[i], blockOf[j])]);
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
