// The index file: a text magic line, then little-endian fixed-width fields, then a checksum of
// everything before it.
//   magic, format (u32); seed (u64), delta (f64); features per cell, steps per feature (u32);
//   entries (u32); per entry, ascending by key: content hash, content bytes (u64), base points
//   (u32), cells (u32), then the cells (one byte per feature); FNV-1a of all the above (u64).
#include "varnholt/cache/collection_index.h"

#include "varnholt/cache/byte_fields.h"
#include "varnholt/cache/checksum.h"
#include "varnholt/cache/file_error.h"
#include "varnholt/cache/file_writes.h"
#include "varnholt/cache/numbers.h"

#include <filesystem>

namespace varnholt {

namespace fs = std::filesystem;

namespace {

// Turns a collection index into a checksummed byte string and back, and keeps it in a directory
// under a name derived from seed and delta. Loading verifies the checksum, then the header against
// the requested settings, then reads the entries; a mismatch raises a FileError that tells the
// user to delete the file. Encoder and decoder share no layout table, so a change to the order or
// width of a field must be made in both.
const std::string kIndexMagic = "varnholt-matrix collection index\n";
const char* const kIndexHint = "; delete it to build the index again";

void writeEntry(ByteWriter& out, const IndexKey& key, const ShapeCells& shape) {
  out.u64(key.first);
  out.u64(key.second);
  out.u32(shape.basePointCount);
  // The cell count precedes the cells because the reader sizes its vector from it.
  out.u32(static_cast<uint32_t>(shape.cells.size()));
  for (const SignatureCell& cell : shape.cells)
    for (uint8_t step : cell) out.u8(step);
}

[[noreturn]] void refuse(const std::string& path, const std::string& what) {
  throw FileError(path + ": " + what + kIndexHint);
}

// Magic, checksum, format, then the settings: the same order of checks as a preparation's.
void checkHeader(ByteReader& in, const std::string& bytes, const std::string& path, uint64_t seed,
                 double delta) {
  if (bytes.compare(0, kIndexMagic.size(), kIndexMagic) != 0)
    refuse(path, "is not a varnholt-matrix collection index");
  in.skip(kIndexMagic.size());
  const uint32_t format = in.u32();
  if (format != kCollectionIndexFormat)
    refuse(path, "was written in index format " + std::to_string(format) +
                     "; this program reads format " + std::to_string(kCollectionIndexFormat));
  const uint64_t foundSeed = in.u64();
  const double foundDelta = in.f64();
  // Comparing bits makes 0.0 and -0.0 different settings, in line with the file name, which also
  // uses delta's bits.
  if (foundSeed != seed || bitsOf(foundDelta) != bitsOf(delta))
    refuse(path, "holds the index of seed " + std::to_string(foundSeed) + ", delta " +
                     formatExact(foundDelta) + ", not of seed " + std::to_string(seed) +
                     ", delta " + formatExact(delta));
  if (in.u32() != static_cast<uint32_t>(kSignatureFeatures) ||
      in.u32() != static_cast<uint32_t>(kCellSteps))
    refuse(path, "is damaged (cells of another layout)");
}

ShapeCells readEntryCells(ByteReader& in, const std::string& path) {
  ShapeCells shape;
  shape.basePointCount = in.u32();
  // count() checks that the bytes left can hold this many cells, so a damaged count is refused
  // before resize() allocates for it.
  const uint32_t cells = in.count(kSignatureFeatures);
  if (shape.basePointCount == 0 || cells == 0 || cells > shape.basePointCount)
    refuse(path, "is damaged (an entry without base points or with more cells than them)");
  shape.cells.resize(cells);
  for (SignatureCell& cell : shape.cells)
    for (uint8_t& step : cell) step = in.u8();
  return shape;
}

CollectionIndex decodeIndex(const std::string& bytes, const std::string& path, uint64_t seed,
                            double delta) {
  // This keeps the subtraction below from wrapping around and guarantees that a full magic and
  // checksum are present.
  if (bytes.size() < kIndexMagic.size() + sizeof(uint64_t)) refuse(path, "is damaged (too short)");
  const size_t body = bytes.size() - sizeof(uint64_t);
  ByteReader tail(bytes, bytes.size(), path, kIndexHint);
  tail.skip(body);
  // The checksum is judged only if the magic matches. A foreign file thus goes on to
  // checkHeader(), which reports it as not being an index instead of as damaged.
  if (bytes.compare(0, kIndexMagic.size(), kIndexMagic) == 0 &&
      checksumOf(bytes, body) != tail.u64())
    refuse(path, "is damaged (its checksum does not match)");
  // This reader ends at body, so a wrong entry count cannot make it take the checksum for entry
  // data.
  ByteReader in(bytes, body, path, kIndexHint);
  checkHeader(in, bytes, path, seed, delta);
  CollectionIndex index;
  index.seed = seed;
  index.delta = delta;
  const uint32_t entries = in.u32();
  for (uint32_t e = 0; e < entries; ++e) {
    IndexKey key;
    key.first = in.u64();
    key.second = in.u64();
    // Keys must rise strictly, so a repeated key is refused as well as a smaller one, and
    // emplace() never meets a key it already holds.
    if (!index.entries.empty() && !(index.entries.rbegin()->first < key))
      refuse(path, "is damaged (entries out of order)");
    index.entries.emplace(key, readEntryCells(in, path));
  }
  // Catches an entry count that is too low for the data, which would otherwise drop the remaining
  // entries silently.
  if (in.offset() != body) refuse(path, "is damaged (data after the last entry)");
  return index;
}

}  // namespace

std::string collectionIndexFileName(uint64_t seed, double delta) {
  // Writing delta as the hex of its bits gives different values different names, with no rounding
  // to decimal.
  return "index-s" + std::to_string(seed) + "-d" + hex64(bitsOf(delta)) + ".index";
}

std::string encodeCollectionIndex(const CollectionIndex& index) {
  std::string bytes = kIndexMagic;
  ByteWriter out(bytes);
  out.u32(kCollectionIndexFormat);
  out.u64(index.seed);
  out.f64(index.delta);
  out.u32(static_cast<uint32_t>(kSignatureFeatures));
  out.u32(static_cast<uint32_t>(kCellSteps));
  out.u32(static_cast<uint32_t>(index.entries.size()));
  for (const auto& [key, shape] : index.entries) writeEntry(out, key, shape);
  // The writer appends to bytes itself, so the checksum is computed over everything written so far
  // before its own eight bytes are added.
  out.u64(checksumOf(bytes, bytes.size()));
  return bytes;
}

CollectionIndex loadCollectionIndex(const std::string& dir, uint64_t seed, double delta) {
  const std::string path = (fs::path(dir) / collectionIndexFileName(seed, delta)).string();
  std::error_code error;
  if (!fs::exists(path, error)) {
    // A missing file is no error: the caller gets an empty index that already carries the
    // settings, so saving it later uses this same name.
    CollectionIndex empty;
    empty.seed = seed;
    empty.delta = delta;
    return empty;
  }
  return decodeIndex(readCacheFile(path, kIndexHint), path, seed, delta);
}

void saveCollectionIndex(const std::string& dir, const CollectionIndex& index) {
  const std::string path =
      (fs::path(dir) / collectionIndexFileName(index.seed, index.delta)).string();
  // The name comes from the index's own seed and delta, so these must be set before saving, or a
  // later load will look elsewhere.
  replaceFileAtomically(path, "collection index", encodeCollectionIndex(index));
}

}  // namespace varnholt
