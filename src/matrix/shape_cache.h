// Preparations saved to and loaded from a cache directory, so that runs and shards on several
// machines share the work. A file is keyed by what decides its content: the mesh file's
// bytes, the shape's position (its base points are drawn from a generator seeded with it),
// the seed, delta and the file format's version.
#pragma once

#include "collection.h"
#include "preparation.h"

#include <cstdint>
#include <optional>
#include <string>

constexpr uint32_t kPreparationFormat = 1;  // raise it whenever the file layout or the
                                            // preparation's results change

struct PreparationKey {
  uint64_t contentHash = 0;
  uint64_t contentBytes = 0;
  int position = 0;
  uint64_t seed = 0;
  double delta = 0.0;
};

PreparationKey preparationKey(const ShapeEntry& shape, uint64_t seed, double delta);

// The file name of the key's preparation, e.g. "3f0c...-p2-s1-d3fb999999999999a.prep".
std::string preparationFileName(const PreparationKey& key);

// Throws MatrixError unless `dir` is a directory this process can create files in.
void checkCacheDirectory(const std::string& dir);

// The preparation saved under `key` in `dir`, or nothing when there is no such file. Throws
// MatrixError, naming the file, when it is not a preparation of this program, was written in
// another format version, holds another key, or is damaged: such a file is never used.
std::optional<PreparedShape> loadPreparation(const std::string& dir, const PreparationKey& key);

// Saves the preparation under `key` in `dir`; a concurrent writer of the same key leaves the
// same bytes. Throws MatrixError when the file cannot be written.
void savePreparation(const std::string& dir, const PreparationKey& key,
                     const PreparedShape& shape);
