// The cache file: a text magic line, then little-endian fixed-width fields, then a checksum of
// everything before it.
//   magic, format (u32); key: content hash, content bytes (u64), seed (u64),
//   delta (f64); counts: vertices, edges, faces (u32); diameter, average edge length, epsilon,
//   infinity (f64); base points: count (u32), vertex ids (u32 each); per base point: numH0,
//   points (u32), then the points (f64 pairs); FNV-1a of all the above (u64).
#include "varnholt/cache/shape_cache.h"

#include "varnholt/cache/byte_fields.h"
#include "varnholt/cache/checksum.h"
#include "varnholt/cache/file_error.h"
#include "varnholt/cache/file_writes.h"
#include "varnholt/cache/numbers.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace varnholt {

using std::pair;

namespace fs = std::filesystem;

namespace {

// The text ends in a newline and is stored without a terminating zero: 28 bytes, after which the
// format field starts at byte 28 and the key at byte 32. The pair magic is as long but differs in
// its text, so neither kind of file passes for the other.
const std::string kMagic = "varnholt-matrix preparation\n";
const std::string kPairMagic = "varnholt-matrix pair result\n";
const char* const kDeletePairHint = "; delete it to search the pair again";
const char* const kDeleteHint = "; delete it to prepare the shape again";

// The field order here is the order checkKey reads. Preparations, pair results and pair file names
// all take their key bytes from this one function, so a change to it alters both file formats and
// makes stored pair results unfindable under their old names.
void writeKey(ByteWriter& out, const PreparationKey& key) {
  out.u64(key.contentHash);
  out.u64(key.contentBytes);
  out.u64(key.seed);
  out.f64(key.delta);
}

// The base point count is the only length written for the three per-base-point lists, and decode
// reads that many diagrams. So basePoints, numH0s and diagrams must have the same length, with
// entry r of each belonging to the same base point.
std::string encode(const PreparationKey& key, const PreparedShape& shape) {
  std::string bytes = kMagic;
  ByteWriter out(bytes);
  out.u32(kPreparationFormat);
  writeKey(out, key);
  out.u32(static_cast<uint32_t>(shape.vertexCount));
  out.u32(static_cast<uint32_t>(shape.edgeCount));
  out.u32(static_cast<uint32_t>(shape.faceCount));
  out.f64(shape.diameter);
  out.f64(shape.avgEdgeLength);
  out.f64(shape.epsilon);
  out.f64(shape.infinity);
  out.u32(static_cast<uint32_t>(shape.basePoints.size()));
  for (int v : shape.basePoints) out.u32(static_cast<uint32_t>(v));
  for (size_t r = 0; r < shape.diagrams.size(); ++r) {
    out.u32(static_cast<uint32_t>(shape.numH0s[r]));
    out.u32(static_cast<uint32_t>(shape.diagrams[r].size()));
    for (const pair<double, double>& point : shape.diagrams[r]) {
      out.f64(point.first);
      out.f64(point.second);
    }
  }
  // The sum is taken before its own eight bytes are appended, so it covers the magic up to the
  // last diagram point, the same range checkIdentity sums again.
  out.u64(checksumOf(bytes, bytes.size()));
  return bytes;
}

// Delta is printed in its shortest exact text, so two deltas that differ only in the last bit,
// such as 0.3 and 0.30000000000000004, still read differently in the message.
std::string describeKey(const PreparationKey& key) {
  return "mesh content " + hex64(key.contentHash) + " (" + std::to_string(key.contentBytes) +
         " bytes), seed " +
         std::to_string(key.seed) + ", delta " + formatExact(key.delta);
}

// Reads the four key fields, leaving the reader at the vertex count. The file name leaves out the
// content bytes, so two meshes with equal hashes but different sizes share a path; this comparison
// tells them apart. Delta is compared by its bits, as the name encodes it, so 0.0 and -0.0 count
// as different keys.
void checkKey(ByteReader& in, const PreparationKey& expected, const std::string& path) {
  PreparationKey found;
  found.contentHash = in.u64();
  found.contentBytes = in.u64();
  found.seed = in.u64();
  found.delta = in.f64();
  if (found.contentHash != expected.contentHash || found.contentBytes != expected.contentBytes ||
      found.seed != expected.seed ||
      bitsOf(found.delta) != bitsOf(expected.delta))
    throw FileError(path + ": holds the preparation of " + describeKey(found) + ", not of " +
                    describeKey(expected) + kDeleteHint);
}

// Magic, then the checksum, then the format: a foreign file is named as such, a flipped byte
// anywhere (the format field too) as damage, and only an intact file of another version as
// that version's.
void checkIdentity(const std::string& bytes, const std::string& path) {
  // A file shorter than the magic, an empty one included, compares unequal and is refused here as
  // foreign.
  if (bytes.compare(0, kMagic.size(), kMagic) != 0)
    throw FileError(path + ": is not a varnholt-matrix preparation" + kDeleteHint);
  // At least 28 + 4 + 8 = 40 bytes are needed, so that the format field and the checksum cannot
  // overlap in what is read below.
  if (bytes.size() < kMagic.size() + sizeof(uint32_t) + sizeof(uint64_t))
    throw FileError(path + ": is damaged (too short)" + kDeleteHint);
  const size_t body = bytes.size() - sizeof(uint64_t);
  // This reader spans the whole file because the stored checksum is its last eight bytes; the
  // header reader below stops at the body.
  ByteReader in(bytes, bytes.size(), path, kDeleteHint);
  in.skip(body);
  if (checksumOf(bytes, body) != in.u64())
    throw FileError(path + ": is damaged (its checksum does not match)" + kDeleteHint);
  ByteReader header(bytes, body, path, kDeleteHint);
  header.skip(kMagic.size());
  const uint32_t format = header.u32();
  if (format != kPreparationFormat)
    throw FileError(path + ": was written in preparation format " + std::to_string(format) +
                    "; this program reads format " + std::to_string(kPreparationFormat) +
                    kDeleteHint);
}

[[noreturn]] void refuseDamaged(const std::string& path, const std::string& what) {
  throw FileError(path + ": is damaged (" + what + ")" + kDeleteHint);
}

// A file whose checksum matches can still hold values no preparation has (written by a faulty
// build, or forged): each is checked before the search may read it.
void checkValues(const PreparedShape& shape, const std::string& path) {
  // Counts are stored unsigned and cast to int by decode, so a stored 3000000000 arrives here as
  // -1294967296 and fails the test. Edges and faces may be zero, but a mesh needs a vertex.
  const auto isCount = [](int count) { return count >= 0; };
  if (shape.vertexCount < 1 || !isCount(shape.edgeCount) || !isCount(shape.faceCount))
    refuseDamaged(path, "a vertex, edge or face count out of range");
  const auto isLength = [](double value) { return std::isfinite(value) && value >= 0.0; };
  // Infinity must be exactly the largest finite double, not the floating-point infinity; the three
  // lengths must be finite and may be zero.
  if (!isLength(shape.diameter) || !isLength(shape.avgEdgeLength) || !isLength(shape.epsilon) ||
      shape.infinity != std::numeric_limits<double>::max())
    refuseDamaged(path, "a diameter, edge length or tolerance that is not a length");
  // A base count of zero passes through both loops of decode without complaint, so it has to be
  // caught here.
  if (shape.basePoints.empty()) refuseDamaged(path, "no base points");
  for (const Diagram& diagram : shape.diagrams)
    for (const pair<double, double>& point : diagram)
      // Heights are fractions of the diameter, the lower first; NaN fails every comparison.
      if (!(point.first >= 0.0 && point.first <= point.second && point.second <= 1.0))
        refuseDamaged(path, "a diagram point (" + formatExact(point.first) + ", " +
                                formatExact(point.second) +
                                ") that is not two heights from 0 to 1, the lower first");
}

// Rebuilds the shape in the order encode wrote it, and throws FileError rather than return a
// partly filled one. Identity comes first, so that no field is interpreted before the checksum and
// format are known to match; checkValues comes last because it looks at the complete shape.
PreparedShape decode(const std::string& bytes, const PreparationKey& key,
                     const std::string& path) {
  checkIdentity(bytes, path);
  ByteReader in(bytes, bytes.size() - sizeof(uint64_t), path, kDeleteHint);
  // The magic and format were verified by checkIdentity; the key begins right after them, at byte
  // 32.
  in.skip(kMagic.size() + sizeof(uint32_t));
  checkKey(in, key, path);
  PreparedShape shape;
  shape.vertexCount = static_cast<int>(in.u32());  // above INT_MAX: negative, refused below
  shape.edgeCount = static_cast<int>(in.u32());
  shape.faceCount = static_cast<int>(in.u32());
  shape.diameter = in.f64();
  shape.avgEdgeLength = in.f64();
  shape.epsilon = in.f64();
  shape.infinity = in.f64();
  const uint32_t baseCount = in.count(sizeof(uint32_t));
  for (uint32_t r = 0; r < baseCount; ++r) {
    const uint32_t v = in.u32();
    // The vertex count is tested before the cast: a negative count turned back into unsigned would
    // become a huge limit and let ids outside the mesh through.
    if (shape.vertexCount < 1 || v >= static_cast<uint32_t>(shape.vertexCount))
      throw FileError(path + ": is damaged (a base point outside the mesh)" + kDeleteHint);
    shape.basePoints.push_back(static_cast<int>(v));
  }
  for (uint32_t r = 0; r < baseCount; ++r) {
    const uint32_t numH0 = in.u32();
    // A point is two eight-byte doubles, so the element size given here is 16 bytes.
    const uint32_t points = in.count(2 * sizeof(uint64_t));
    // numH0 counts a part of the diagram's points, so it may equal their number but not exceed it:
    // 3 of 3 passes, 4 of 3 is refused.
    if (numH0 > points)
      throw FileError(path + ": is damaged (an H0 part larger than its diagram)" + kDeleteHint);
    shape.numH0s.push_back(static_cast<int>(numH0));
    Diagram diagram(points);
    for (pair<double, double>& point : diagram) {
      point.first = in.f64();
      point.second = in.f64();
    }
    shape.diagrams.push_back(std::move(diagram));
  }
  // The counts read must use up the body exactly. Leftover bytes mean that counts and contents
  // disagree, which a matching checksum does not reveal.
  if (in.offset() != bytes.size() - sizeof(uint64_t))
    throw FileError(path + ": is damaged (data after the last diagram)" + kDeleteHint);
  checkValues(shape, path);
  return shape;
}


// The key's 32 bytes as they stand in the files, for comparing whole keys at once and for hashing
// into pair file names.
std::string encodedKey(const PreparationKey& key) {
  std::string bytes;
  ByteWriter out(bytes);
  writeKey(out, key);
  return bytes;
}

// The keys are written in the order given, so the result of (A, B) is not that of (B, A). The
// result's two positions are left out; loadPairResult sets them from its caller. With its fixed
// fields a pair file is 28 + 4 + 64 + 8 + 16 + 8 + 8 = 136 bytes.
std::string encodePair(const PreparationKey& first, const PreparationKey& second,
                       const PairResult& result) {
  std::string bytes = kPairMagic;
  ByteWriter out(bytes);
  out.u32(kPairResultFormat);
  writeKey(out, first);
  writeKey(out, second);
  out.f64(result.distance);
  out.u32(static_cast<uint32_t>(result.firstVertex));
  out.u32(static_cast<uint32_t>(result.secondVertex));
  out.u32(static_cast<uint32_t>(result.firstBaseCount));
  out.u32(static_cast<uint32_t>(result.secondBaseCount));
  out.u64(static_cast<uint64_t>(result.comparisons));
  out.u64(checksumOf(bytes, bytes.size()));
  return bytes;
}

// The same order of checks as a preparation's: magic, checksum, format, keys, then values.
PairResult decodePair(const std::string& bytes, const PreparationKey& first,
                      const PreparedShape& firstShape, const PreparationKey& second,
                      const PreparedShape& secondShape, const std::string& path) {
  const auto refuse = [&](const std::string& what) {
    throw FileError(path + ": " + what + kDeletePairHint);
  };
  if (bytes.compare(0, kPairMagic.size(), kPairMagic) != 0)
    refuse("is not a varnholt-matrix pair result");
  if (bytes.size() < kPairMagic.size() + sizeof(uint32_t) + sizeof(uint64_t))
    refuse("is damaged (too short)");
  const size_t body = bytes.size() - sizeof(uint64_t);
  ByteReader tail(bytes, bytes.size(), path, kDeleteHint);
  tail.skip(body);
  if (checksumOf(bytes, body) != tail.u64()) refuse("is damaged (its checksum does not match)");
  ByteReader in(bytes, body, path, kDeleteHint);
  in.skip(kPairMagic.size());
  const uint32_t format = in.u32();
  if (format != kPairResultFormat)
    refuse("was written in pair result format " + std::to_string(format) +
           "; this program reads format " + std::to_string(kPairResultFormat));
  // Both keys are compared as raw bytes, so each delta must match bit for bit and the two keys
  // must come in the same order. A file that ends early also compares unequal.
  const std::string keys = encodedKey(first) + encodedKey(second);
  if (bytes.compare(in.offset(), keys.size(), keys) != 0)
    refuse("holds the result of another pair of preparations");
  in.skip(keys.size());
  PairResult result;
  result.distance = in.f64();
  result.firstVertex = static_cast<int>(in.u32());
  result.secondVertex = static_cast<int>(in.u32());
  result.firstBaseCount = static_cast<int>(in.u32());
  result.secondBaseCount = static_cast<int>(in.u32());
  // A stored count above the long long range becomes negative and is refused with the other values
  // below.
  result.comparisons = static_cast<long long>(in.u64());
  if (in.offset() != body) refuse("is damaged (data after the result)");
  const auto inMesh = [](int vertex, const PreparedShape& shape) {
    return vertex >= 0 && vertex < shape.vertexCount;
  };
  // The distance test is negated so that NaN, which fails both comparisons, is refused. The
  // vertices and base counts are checked against the two loaded preparations, since a result
  // computed from other base points would not belong to them.
  if (!(result.distance >= 0.0 && result.distance <= 1.0) ||
      !inMesh(result.firstVertex, firstShape) || !inMesh(result.secondVertex, secondShape) ||
      result.firstBaseCount != static_cast<int>(firstShape.basePoints.size()) ||
      result.secondBaseCount != static_cast<int>(secondShape.basePoints.size()) ||
      result.comparisons < 0)
    refuse("is damaged (a value the two preparations cannot give)");
  return result;
}

}  // namespace

// A path that is missing or cannot be looked up is reported as not being a file, so callers test
// for existence first. The hint is appended to the message as a C string and must not be null.
std::string readCacheFile(const std::string& path, const char* hint) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) throw FileError(path + ": is not a file" + hint);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileError(path + ": cannot be opened: " + std::strerror(errno));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw FileError(path + ": cannot be read");
  return bytes;
}

// Counts the bytes of the in-memory point and triangle arrays, not the size of a mesh file. A
// change to the layout of Point3D or Triangle therefore changes the keys.
uint64_t meshContentBytes(const Mesh& mesh) {
  return static_cast<uint64_t>(mesh.points.size() * sizeof(Point3D) +
                               mesh.triangles.size() * sizeof(Triangle));
}

// The key holds no path, so the same mesh content under another file name finds the same
// preparation. The values are given by position and must follow the field order of PreparationKey.
PreparationKey preparationKeyOf(const Mesh& mesh, uint64_t seed, double delta) {
  return {hashMesh(mesh), meshContentBytes(mesh), seed, delta};
}

// Delta goes in as the hex of its bits: seed 1 and delta 0.1 end the name in
// "-s1-d3fb999999999999a.prep". The format number is not part of the name, so after a format
// change the old file is still found and refused, not passed over as absent.
std::string preparationFileName(const PreparationKey& key) {
  return hex64(key.contentHash) + "-s" +
         std::to_string(key.seed) + "-d" + hex64(bitsOf(key.delta)) + ".prep";
}

void requireCacheDirectory(const std::string& dir) {
  std::error_code error;
  const bool isDirectory = fs::is_directory(dir, error);
  // A path that cannot be looked up (a folder on the way the user may not enter) is no missing
  // directory: the user must be told the cause to mend it.
  if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
    throw FileError("cannot look up the cache directory \"" + dir + "\": " + error.message());
  if (!isDirectory)
    throw FileError("the cache directory \"" + dir + "\" does not exist or is not a directory");
}

// A missing directory throws, while one that takes no new files is reported through the returned
// reason, leaving the decision to the caller. The sweep of stale temporaries runs only once the
// write probe has succeeded.
std::string checkCacheDirectory(const std::string& dir) {
  requireCacheDirectory(dir);
  const std::string reason = reasonFilesCannotBeCreated(dir);
  if (!reason.empty()) return reason;
  removeStaleTemporaries(dir);
  return "";
}

// An empty result means there is no such file; a file that exists but is damaged, foreign or of
// another key throws instead.
std::optional<PreparedShape> loadPreparation(const std::string& dir, const PreparationKey& key) {
  const std::string path = (fs::path(dir) / preparationFileName(key)).string();
  std::error_code error;
  if (!fs::exists(path, error)) return std::nullopt;
  return decode(readCacheFile(path, kDeleteHint), key, path);
}

void savePreparation(const std::string& dir, const PreparationKey& key,
                     const PreparedShape& shape) {
  const std::string path = (fs::path(dir) / preparationFileName(key)).string();
  replaceFileAtomically(path, "preparation file", encode(key, shape));
}

// The order of the two keys matters to the name. The hashes can collide, so the name alone proves
// nothing; decodePair compares the full keys.
std::string pairResultFileName(const PreparationKey& first, const PreparationKey& second) {
  const std::string a = encodedKey(first), b = encodedKey(second);
  return "pair-" + hex64(checksumOf(a, a.size())) + "-" + hex64(checksumOf(b, b.size())) +
         ".pair";
}

// The two shapes must be the preparations of the two keys, because the stored vertices and base
// counts are checked against them.
std::optional<PairResult> loadPairResult(const std::string& dir, const PreparationKey& first,
                                         const PreparedShape& firstShape,
                                         const PreparationKey& second,
                                         const PreparedShape& secondShape, int firstPosition,
                                         int secondPosition) {
  const std::string path = (fs::path(dir) / pairResultFileName(first, second)).string();
  std::error_code error;
  if (!fs::exists(path, error)) return std::nullopt;
  PairResult result = decodePair(readCacheFile(path, kDeleteHint), first, firstShape, second,
                                 secondShape, path);
  // Positions belong to the caller's own list of shapes, where the same pair may stand elsewhere
  // than when it was saved.
  result.first = firstPosition;
  result.second = secondPosition;
  return result;
}

void savePairResult(const std::string& dir, const PreparationKey& first,
                    const PreparationKey& second, const PairResult& result) {
  const std::string path = (fs::path(dir) / pairResultFileName(first, second)).string();
  replaceFileAtomically(path, "pair result file", encodePair(first, second, result));
}

}  // namespace varnholt
