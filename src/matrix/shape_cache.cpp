// The cache file: a text magic line, then little-endian fixed-width fields, then a checksum of
// everything before it.
//   magic, format (u32); key: content hash, content bytes (u64), position (u32), seed (u64),
//   delta (f64); counts: vertices, edges, faces (u32); diameter, average edge length, epsilon,
//   infinity (f64); base points: count (u32), vertex ids (u32 each); per base point: numH0,
//   points (u32), then the points (f64 pairs); FNV-1a of all the above (u64).
#include "shape_cache.h"

#include "fnv1a.h"
#include "matrix_error.h"
#include "numbers.h"
#include "output_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// Turns a shape's preparation into a checksummed binary file and back, under a name built from its
// key. Saving encodes the whole file in memory, writes it to a temporary and renames that into
// place. Loading reads the file whole, tests magic, format and checksum, then compares the stored
// key and reads the fields. encode and decode spell out the layout separately, so a field changed
// in one must change in the other, at the same place. A missing file gives an empty result, while
// a file that fails a check throws a MatrixError.
const std::string kMagic = "varnholt-matrix preparation\n";
constexpr int kBitsPerByte = 8;
const char* const kDeleteHint = "; delete it to prepare the shape again";

uint64_t checksum(const std::string& bytes, size_t length) { return fnv1a(bytes.data(), length); }

// Copies the bit pattern with memcpy, since reading a double through an integer pointer is
// undefined behaviour. doubleOf reverses it, so values come back bit for bit.
uint64_t bitsOf(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

double doubleOf(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

class ByteWriter {
 public:
  explicit ByteWriter(std::string& bytes) : bytes_(bytes) {}
  void u32(uint32_t value) { put(value, sizeof value); }
  void u64(uint64_t value) { put(value, sizeof value); }
  void f64(double value) { u64(bitsOf(value)); }

 private:
  // Shifting puts the lowest byte first whatever the machine's own byte order: the u32 value 258
  // becomes the bytes 2, 1, 0, 0.
  void put(uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i)
      bytes_.push_back(static_cast<char>((value >> (kBitsPerByte * i)) & 0xff));
  }
  std::string& bytes_;
};

// Reads fields in order; any read past the end reports the file as damaged.
class ByteReader {
 public:
  // The end may lie before the end of the string, which is how decode keeps the checksum out of
  // the fields. Both strings are held by reference and must outlive the reader.
  ByteReader(const std::string& bytes, size_t end, const std::string& path)
      : bytes_(bytes), end_(end), path_(path) {}
  uint32_t u32() { return static_cast<uint32_t>(get(sizeof(uint32_t))); }
  uint64_t u64() { return get(sizeof(uint64_t)); }
  double f64() { return doubleOf(u64()); }
  size_t offset() const { return offset_; }
  void skip(size_t count) {
    need(count);
    offset_ += count;
  }
  // A count of `width`-byte records that must fit in what is left.
  uint32_t count(size_t width) {
    const uint32_t n = u32();
    // Widened to size_t before multiplying, since a 32-bit product could wrap: 268,435,456 records
    // of 16 bytes come to 2^32, which would wrap to 0. Checking here also stops a bogus count
    // before decode allocates memory for it.
    need(static_cast<size_t>(n) * width);
    return n;
  }

 private:
  void need(size_t count) const {
    // Subtracting, rather than adding count to offset_, avoids overflow. The difference cannot go
    // negative, because offset_ moves only after this check and so never passes end_.
    if (count > end_ - offset_)
      throw MatrixError(path_ + ": is damaged (too short)" + kDeleteHint);
  }
  uint64_t get(size_t width) {
    need(width);
    uint64_t value = 0;
    // The cast to unsigned char matters where char is signed: a byte 0xff would otherwise widen to
    // all ones and spoil the higher bytes.
    for (size_t i = 0; i < width; ++i)
      value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes_[offset_ + i]))
               << (kBitsPerByte * i);
    offset_ += width;
    return value;
  }
  const std::string& bytes_;
  size_t end_;
  const std::string& path_;
  size_t offset_ = 0;
};

void writeKey(ByteWriter& out, const PreparationKey& key) {
  out.u64(key.contentHash);
  out.u64(key.contentBytes);
  out.u32(static_cast<uint32_t>(key.position));
  out.u64(key.seed);
  out.f64(key.delta);
}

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
  // No diagram count is written: decode reads one diagram per base point, so basePoints, numH0s
  // and diagrams must have equal lengths. A diagram of 3 points takes 4 + 4 + 3 * 16 = 56 bytes.
  for (size_t r = 0; r < shape.diagrams.size(); ++r) {
    out.u32(static_cast<uint32_t>(shape.numH0s[r]));
    out.u32(static_cast<uint32_t>(shape.diagrams[r].size()));
    for (const pair<double, double>& point : shape.diagrams[r]) {
      out.f64(point.first);
      out.f64(point.second);
    }
  }
  // The sum is computed before u64 appends to the string, so it covers everything but itself.
  out.u64(checksum(bytes, bytes.size()));
  return bytes;
}

std::string describeKey(const PreparationKey& key) {
  return "mesh content " + hex64(key.contentHash) + " (" + std::to_string(key.contentBytes) +
         " bytes), position " + std::to_string(key.position) + ", seed " +
         std::to_string(key.seed) + ", delta " + formatExact(key.delta);
}

// Reads in writeKey's order and leaves the reader at the vertex count. Delta is compared by its
// bits, so 0.0 and -0.0 count as different keys.
void checkKey(ByteReader& in, const PreparationKey& expected, const std::string& path) {
  PreparationKey found;
  found.contentHash = in.u64();
  found.contentBytes = in.u64();
  found.position = static_cast<int>(in.u32());
  found.seed = in.u64();
  found.delta = in.f64();
  if (found.contentHash != expected.contentHash || found.contentBytes != expected.contentBytes ||
      found.position != expected.position || found.seed != expected.seed ||
      bitsOf(found.delta) != bitsOf(expected.delta))
    throw MatrixError(path + ": holds the preparation of " + describeKey(found) +
                      ", not of " + describeKey(expected) + kDeleteHint);
}

// Magic and format first, so that a foreign or older file is named as such, not as damaged.
void checkIdentity(const std::string& bytes, const std::string& path) {
  // compare stops at the end of a short file, so an empty one, or one cut off inside the magic
  // line, fails here too.
  if (bytes.compare(0, kMagic.size(), kMagic) != 0)
    throw MatrixError(path + ": is not a varnholt-matrix preparation" + kDeleteHint);
  ByteReader in(bytes, bytes.size(), path);
  in.skip(kMagic.size());
  const uint32_t format = in.u32();
  if (format != kPreparationFormat)
    throw MatrixError(path + ": was written in preparation format " + std::to_string(format) +
                      "; this program reads format " + std::to_string(kPreparationFormat) +
                      kDeleteHint);
  // Leaves room for the checksum, so that the size subtractions below and in decode cannot wrap.
  // With 28 bytes of magic and 4 of format, the smallest file that passes has 40 bytes.
  if (bytes.size() < in.offset() + sizeof(uint64_t))
    throw MatrixError(path + ": is damaged (too short)" + kDeleteHint);
  const size_t body = bytes.size() - sizeof(uint64_t);
  in.skip(body - in.offset());
  if (checksum(bytes, body) != in.u64())
    throw MatrixError(path + ": is damaged (its checksum does not match)" + kDeleteHint);
}

PreparedShape decode(const std::string& bytes, const PreparationKey& key,
                     const std::string& path) {
  checkIdentity(bytes, path);
  ByteReader in(bytes, bytes.size() - sizeof(uint64_t), path);
  in.skip(kMagic.size() + sizeof(uint32_t));
  checkKey(in, key, path);
  PreparedShape shape;
  shape.vertexCount = static_cast<int>(in.u32());
  shape.edgeCount = static_cast<int>(in.u32());
  shape.faceCount = static_cast<int>(in.u32());
  shape.diameter = in.f64();
  shape.avgEdgeLength = in.f64();
  shape.epsilon = in.f64();
  shape.infinity = in.f64();
  const uint32_t baseCount = in.count(sizeof(uint32_t));
  for (uint32_t r = 0; r < baseCount; ++r) {
    const uint32_t v = in.u32();
    // Vertex ids run from 0 to vertexCount - 1: with 100 vertices, 99 passes and 100 is refused.
    if (v >= static_cast<uint32_t>(shape.vertexCount))
      throw MatrixError(path + ": is damaged (a base point outside the mesh)" + kDeleteHint);
    shape.basePoints.push_back(static_cast<int>(v));
  }
  for (uint32_t r = 0; r < baseCount; ++r) {
    const uint32_t numH0 = in.u32();
    const uint32_t points = in.count(2 * sizeof(uint64_t));
    if (numH0 > points)
      throw MatrixError(path + ": is damaged (an H0 part larger than its diagram)" +
                        kDeleteHint);
    shape.numH0s.push_back(static_cast<int>(numH0));
    Diagram diagram(points);
    for (pair<double, double>& point : diagram) {
      point.first = in.f64();
      point.second = in.f64();
    }
    shape.diagrams.push_back(std::move(diagram));
  }
  if (in.offset() != bytes.size() - sizeof(uint64_t))
    throw MatrixError(path + ": is damaged (data after the last diagram)" + kDeleteHint);
  return shape;
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw MatrixError(path + ": cannot be opened: " + std::strerror(errno));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw MatrixError(path + ": cannot be read");
  return bytes;
}

}  // namespace

PreparationKey preparationKey(const ShapeEntry& shape, uint64_t seed, double delta) {
  return {shape.contentHash, shape.contentBytes, shape.position, seed, delta};
}

// The content size and the format number are not part of the name, so a file that differs only in
// these is found under the same name and refused on loading, not taken as missing.
std::string preparationFileName(const PreparationKey& key) {
  return hex64(key.contentHash) + "-p" + std::to_string(key.position) + "-s" +
         std::to_string(key.seed) + "-d" + hex64(bitsOf(key.delta)) + ".prep";
}

void checkCacheDirectory(const std::string& dir) {
  std::error_code error;
  if (!fs::is_directory(dir, error))
    throw MatrixError("the cache directory \"" + dir + "\" does not exist or is not a directory");
  checkFilesCanBeCreated(dir, "cache directory");
}

// With an error code, exists returns false instead of throwing when the file's status cannot be
// read, so such a file counts as not cached.
std::optional<PreparedShape> loadPreparation(const std::string& dir, const PreparationKey& key) {
  const std::string path = (fs::path(dir) / preparationFileName(key)).string();
  std::error_code error;
  if (!fs::exists(path, error)) return std::nullopt;
  return decode(readWhole(path), key, path);
}

void savePreparation(const std::string& dir, const PreparationKey& key,
                     const PreparedShape& shape) {
  const std::string path = (fs::path(dir) / preparationFileName(key)).string();
  const std::string temporary = temporaryName(path);
  const std::string bytes = encode(key, shape);
  std::ofstream out(temporary, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the last buffered bytes, and a failure there sets the stream's error state,
  // which the test below must see before it allows the rename.
  out.close();
  std::error_code error;
  // The rename is atomic: a reader sees the whole file or none.
  if (!out || (fs::rename(temporary, path, error), error)) {
    std::remove(temporary.c_str());
    throw MatrixError("cannot write the preparation file \"" + path + "\"");
  }
}
