// The collection index: beside the preparations of a cache directory, one file per seed and delta
// that holds, per prepared shape, the cells of its base points' signatures (shape_signature.h),
// a few bytes each, which is what a nearest-shape query reads of every shape before it loads the
// preparations of the few it searches. Entries are keyed by the mesh content, as preparations
// are; the file is checksummed and replaced whole, atomically. Adding shapes adds entries and
// keeps the others, so an index grows with its cache.
#pragma once

#include "varnholt/cache/shape_cache.h"
#include "varnholt/retrieval/shape_signature.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace varnholt {

constexpr uint32_t kCollectionIndexFormat = 1;  // raise it whenever the layout or the
                                                // signatures change

// An entry's key: the mesh content, as in its preparation's key (seed and delta are the file's).
using IndexKey = std::pair<uint64_t, uint64_t>;  // content hash, content bytes

struct CollectionIndex {
  uint64_t seed = 0;
  double delta = 0.0;
  std::map<IndexKey, ShapeCells> entries;
};

inline IndexKey indexKeyOf(const PreparationKey& key) {
  return {key.contentHash, key.contentBytes};
}

// The index's file name for a seed and delta, e.g. "index-s1-d3fb999999999999a.index".
std::string collectionIndexFileName(uint64_t seed, double delta);

// The index in `dir` for the seed and delta, empty when there is none. Throws FileError,
// naming the file, when it is not an index of this program, of another format, seed or delta,
// or damaged.
CollectionIndex loadCollectionIndex(const std::string& dir, uint64_t seed, double delta);

// Replaces the index file in `dir` with `index`; throws FileError when it cannot be written.
void saveCollectionIndex(const std::string& dir, const CollectionIndex& index);

// The bytes of the index file, for its size beside the cache's.
std::string encodeCollectionIndex(const CollectionIndex& index);

}  // namespace varnholt
