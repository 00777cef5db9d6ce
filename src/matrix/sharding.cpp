// Pairs in a snake order of block pairs, cut into shards of equal pair counts.
#include "sharding.h"

#include "matrix_error.h"
#include "varnholt/cache/numbers.h"

#include <algorithm>

using namespace varnholt;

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

// A tile: the pairs (i, j), i < j, of shapes i in block `row` and j in block `column`.
struct Tile {
  int row, column;
};

int blockSize(int block, int blocks, int shapeCount) {
  return blockStart(block + 1, blocks, shapeCount) - blockStart(block, blocks, shapeCount);
}

long long tilePairs(const Tile& tile, int blocks, int shapeCount) {
  const long long rows = blockSize(tile.row, blocks, shapeCount);
  if (tile.row == tile.column) return rows * (rows - 1) / 2;
  return rows * blockSize(tile.column, blocks, shapeCount);
}

// The tiles in snake order: block row a takes the tiles (a, a) .. (a, B - 1), the next row the
// same tiles backwards, so that neighbouring tiles share a block. Within a tile the pairs come
// in row order. Only the tiles are listed: a collection of n shapes has n(n - 1)/2 pairs, too
// many to list before the meshes are even read.
std::vector<Tile> snakeTiles(int blocks) {
  std::vector<Tile> tiles;
  for (int a = 0; a < blocks; ++a)
    for (int k = 0; k < blocks - a; ++k)
      tiles.push_back({a, a % 2 == 0 ? a + k : blocks - 1 - k});
  return tiles;
}

// Shape i's partners j > i among the shapes [columnStart, columnEnd): the first, and how many.
int firstPartner(int i, int columnStart) { return std::max(columnStart, i + 1); }
long long pairsInRow(int i, int columnStart, int columnEnd) {
  return std::max(0, columnEnd - firstPartner(i, columnStart));
}

// The pairs of `tile` at positions [from, to) of its row order.
void appendTilePairs(const Tile& tile, int blocks, int shapeCount, long long from, long long to,
                     std::vector<ShapePair>& pairs) {
  long long position = 0;
  const int columnStart = blockStart(tile.column, blocks, shapeCount);
  const int columnEnd = blockStart(tile.column + 1, blocks, shapeCount);
  for (int i = blockStart(tile.row, blocks, shapeCount);
       i < blockStart(tile.row + 1, blocks, shapeCount) && position < to; ++i) {
    const int first = firstPartner(i, columnStart);
    const long long rowPairs = pairsInRow(i, columnStart, columnEnd);
    if (position + rowPairs > from)
      for (int j = first + static_cast<int>(std::max(0LL, from - position));
           j < columnEnd && position + (j - first) < to; ++j)
        pairs.push_back({i, j});
    position += rowPairs;
  }
}

// The position of `pair` in its tile's row order.
long long positionInTile(const Tile& tile, int blocks, int shapeCount, const ShapePair& pair) {
  const int rowStart = blockStart(tile.row, blocks, shapeCount);
  const int columnStart = blockStart(tile.column, blocks, shapeCount);
  const int columnEnd = blockStart(tile.column + 1, blocks, shapeCount);
  long long position = 0;
  for (int i = rowStart; i < pair.first; ++i) position += pairsInRow(i, columnStart, columnEnd);
  return position + pair.second - firstPartner(pair.first, columnStart);
}

int blockOf(int shape, int blocks, int shapeCount) {
  int block = 0;
  while (blockStart(block + 1, blocks, shapeCount) <= shape) ++block;
  return block;
}

// The positions k of the snake order that shard `index` of `shards` takes: those with
// floor(k * shards / pairs) = index - 1, that is ceil((index - 1) P / S) <= k < ceil(index P / S).
long long firstPositionOf(int index, int shards, long long pairs) {
  const long long product = static_cast<long long>(index - 1) * pairs;
  return (product + shards - 1) / shards;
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

int shardOfPair(int shapeCount, int shards, const ShapePair& pair) {
  const int blocks = blockCount(shapeCount, shards);
  const Tile own{blockOf(pair.first, blocks, shapeCount),
                 blockOf(pair.second, blocks, shapeCount)};
  long long position = 0;
  for (const Tile& tile : snakeTiles(blocks)) {
    if (tile.row == own.row && tile.column == own.column) break;
    position += tilePairs(tile, blocks, shapeCount);
  }
  position += positionInTile(own, blocks, shapeCount, pair);
  return static_cast<int>(position * shards / pairCount(shapeCount)) + 1;
}

std::vector<ShapePair> pairsOfShard(int shapeCount, const Shard& shard) {
  const long long pairs = pairCount(shapeCount);
  const long long from = firstPositionOf(shard.index, shard.count, pairs);
  const long long to = firstPositionOf(shard.index + 1, shard.count, pairs);
  const int blocks = blockCount(shapeCount, shard.count);
  std::vector<ShapePair> taken;
  taken.reserve(static_cast<size_t>(to - from));
  long long position = 0;
  for (const Tile& tile : snakeTiles(blocks)) {
    const long long size = tilePairs(tile, blocks, shapeCount);
    if (position + size > from && position < to)
      appendTilePairs(tile, blocks, shapeCount, from - position, to - position, taken);
    position += size;
  }
  std::sort(taken.begin(), taken.end(), [](const ShapePair& a, const ShapePair& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  });
  return taken;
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
