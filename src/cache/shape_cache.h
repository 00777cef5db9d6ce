// Preparations saved to and loaded from a cache directory, so that runs and shards on several
// machines share the work. A file is keyed by what decides its content: the mesh's content
// (its base points are drawn from a generator seeded with its hash), the seed, delta and the
// file format's version; not its place in the list, so a shape's preparation serves every
// collection it is part of.
#pragma once

#include "varnholt/mesh/mesh_reader.h"
#include "varnholt/search/prepared_shape.h"

#include <cstdint>
#include <optional>
#include <string>

namespace varnholt {

constexpr uint32_t kPreparationFormat = 2;  // raise it whenever the file layout or the
                                            // preparation's results change

struct PreparationKey {
  uint64_t contentHash = 0;
  uint64_t contentBytes = 0;
  uint64_t seed = 0;
  double delta = 0.0;
};

// The memory the mesh as read holds (points and triangles): with its hash, the key's content.
uint64_t meshContentBytes(const Mesh& mesh);

// The key of the mesh's preparation (the mesh as read, not yet built into a graph).
PreparationKey preparationKeyOf(const Mesh& mesh, uint64_t seed, double delta);

// The whole content of a file of the cache. Throws FileError naming it, with `hint` (what the
// user can do) after the reason, when it is no file or cannot be read.
std::string readCacheFile(const std::string& path, const char* hint);

// The file name of the key's preparation, e.g. "3f0c...-s1-d3fb999999999999a.prep".
std::string preparationFileName(const PreparationKey& key);

// Throws FileError unless `dir` is a directory (and says why it cannot be looked up).
void requireCacheDirectory(const std::string& dir);

// requireCacheDirectory(dir), then returns "" when this process can create files
// in it, and then removes the temporaries of this program's naming that a killed writer left
// there more than an hour ago; otherwise the reason it cannot (a read-only cache still serves
// the preparations it holds).
std::string checkCacheDirectory(const std::string& dir);

// The preparation saved under `key` in `dir`, or nothing when there is no such file. Throws
// FileError, naming the file, when it is not a preparation of this program, was written in
// another format version, holds another key, or is damaged: such a file is never used.
std::optional<PreparedShape> loadPreparation(const std::string& dir, const PreparationKey& key);

// Saves the preparation under `key` in `dir`; a concurrent writer of the same key leaves the
// same bytes. Throws FileError when the file cannot be written.
void savePreparation(const std::string& dir, const PreparationKey& key, const PreparedShape& shape);

// The result of one pair (first < second), as the tables give it.
struct PairResult {
  int first = 0;  // shape positions
  int second = 0;
  double distance = 0.0;
  int firstVertex = 0;  // the realising base points, vertex ids of each mesh
  int secondVertex = 0;
  int firstBaseCount = 0;  // base points sampled (a vertex sampled twice counts twice)
  int secondBaseCount = 0;
  long long comparisons = 0;  // base-point diagram comparisons the search made
};

// Pair results, saved beside the preparations: a file is keyed by both preparations' keys, the
// order of the two (the first is G1) and the pair file format's version, and checksummed.
constexpr uint32_t kPairResultFormat = 1;  // raise it whenever the layout or the search changes

// The file name of a pair's result, e.g. "pair-9a0c...-3f11....pair" (hashes of both keys).
std::string pairResultFileName(const PreparationKey& first, const PreparationKey& second);

// The result of the pair (`first`, `second`) as PairResult at the shape positions
// `firstPosition` and `secondPosition`, or nothing when the cache does not hold it. Throws
// FileError, naming the file, when it holds another pair, another format, is damaged or
// holds values the two preparations cannot give (a vertex outside a mesh, other base-point
// counts, a distance that is not a number from 0 to 1).
std::optional<PairResult> loadPairResult(const std::string& dir, const PreparationKey& first,
                                         const PreparedShape& firstShape,
                                         const PreparationKey& second,
                                         const PreparedShape& secondShape, int firstPosition,
                                         int secondPosition);

// Saves the pair's result; throws FileError when the file cannot be written.
void savePairResult(const std::string& dir, const PreparationKey& first,
                    const PreparationKey& second, const PairResult& result);

}  // namespace varnholt
