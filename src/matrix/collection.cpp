// The collection: paths, names, fingerprints and the connectivity check.
#include "collection.h"

#include "matrix_error.h"
#include "varnholt/cache/shape_cache.h"
#include "varnholt/mesh/mesh_reader.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>

using namespace varnholt;

namespace fs = std::filesystem;

namespace {

constexpr int kMinShapes = 2;
constexpr char kListComment = '#';

const char* const kBlanks = " \t\r";

// The line without the blanks around it.
std::string trimmed(const std::string& line) {
  const size_t first = line.find_first_not_of(kBlanks);
  if (first == std::string::npos) return "";
  return line.substr(first, line.find_last_not_of(kBlanks) - first + 1);
}

// The path's components from the file back to the root, the file without its extension. The
// absolute path, so that "scan.off" has the directories a "deep/scan.off" beside it has.
std::vector<std::string> nameParts(const std::string& path) {
  const fs::path normal = fs::absolute(path).lexically_normal();
  std::vector<std::string> parts{normal.stem().string()};
  for (fs::path dir = normal.parent_path(); !dir.empty() && dir.has_filename();
       dir = dir.parent_path())
    parts.push_back(dir.filename().string());
  return parts;
}

std::string joinLast(const std::vector<std::string>& parts, size_t depth) {
  std::string name = parts[0];
  for (size_t d = 1; d < depth && d < parts.size(); ++d) name = parts[d] + "/" + name;
  return name;
}

void refuseLineBreaks(const ShapeEntry& shape) {
  if (shape.name.find_first_of("\r\n") != std::string::npos)
    throw MatrixError(shape.path + ": a mesh path with a line break cannot name a table row");
}

// Every name starts as the bare file name; names that collide take one more parent
// directory until all differ.
void nameShapes(std::vector<ShapeEntry>& shapes) {
  std::vector<std::vector<std::string>> parts;
  for (const ShapeEntry& shape : shapes) parts.push_back(nameParts(shape.path));
  std::vector<size_t> depth(shapes.size(), 1);
  for (bool collided = true; collided;) {
    collided = false;
    std::map<std::string, std::vector<size_t>> byName;
    for (size_t s = 0; s < shapes.size(); ++s) byName[joinLast(parts[s], depth[s])].push_back(s);
    for (const auto& [name, holders] : byName) {
      if (holders.size() < 2) continue;
      for (size_t s : holders) {
        if (depth[s] >= parts[s].size())
          throw MatrixError(shapes[holders[0]].path + " and " + shapes[holders[1]].path +
                            " cannot be told apart by name; rename or move one of them");
        ++depth[s];
      }
      collided = true;
    }
  }
  for (size_t s = 0; s < shapes.size(); ++s) {
    shapes[s].name = joinLast(parts[s], depth[s]);
    refuseLineBreaks(shapes[s]);
  }
}

bool needsEscape(unsigned char c) {
  return c < 0x20 || c == 0x7f || std::strchr("%<>:\"/\\|?*", c) != nullptr;
}

std::string escaped(unsigned char c) {
  const char* const hex = "0123456789ABCDEF";
  return {'%', hex[c >> 4], hex[c & 0xf]};
}

std::string foldedCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::vector<std::string> nameComponents(const std::string& name) {
  std::vector<std::string> components;
  size_t start = 0;
  for (size_t slash; (slash = name.find('/', start)) != std::string::npos; start = slash + 1)
    components.push_back(name.substr(start, slash - start));
  components.push_back(name.substr(start));
  return components;
}

// Whether `directory` is taken: the same as a taken one where case is not told apart, or inside
// one, or holding one (a shape's directory is replaced whole).
bool isTaken(const std::string& directory, const std::set<std::string>& taken) {
  const std::string folded = foldedCase(directory);
  for (auto at = taken.lower_bound(folded); at != taken.end() && at->compare(0, folded.size(), folded) == 0; ++at)
    if (at->size() == folded.size() || (*at)[folded.size()] == '/') return true;
  for (size_t slash = folded.find('/'); slash != std::string::npos; slash = folded.find('/', slash + 1))
    if (taken.count(folded.substr(0, slash))) return true;
  return false;
}

// Each shape's directory: its name's parts made safe; a directory taken by an earlier shape
// of the list gets "~2", "~3", ... after its first part until it is free.
void placeShapes(std::vector<ShapeEntry>& shapes) {
  std::set<std::string> taken;
  for (ShapeEntry& shape : shapes) {
    std::vector<std::string> components = nameComponents(shape.name);
    for (std::string& component : components) component = safeFileName(component);
    const std::string first = components[0];
    for (int suffix = 2;; ++suffix) {
      std::string directory = components[0];
      for (size_t k = 1; k < components.size(); ++k) directory += "/" + components[k];
      if (!isTaken(directory, taken)) {
        shape.directory = directory;
        taken.insert(foldedCase(directory));
        break;
      }
      components[0] = first + "~" + std::to_string(suffix);
    }
  }
}

void refuseRepeatedFiles(const std::vector<ShapeEntry>& shapes) {
  std::map<std::string, int> seen;
  for (const ShapeEntry& shape : shapes) {
    const std::string key = fs::absolute(shape.path).lexically_normal().string();
    const auto [earlier, isNew] = seen.emplace(key, shape.position);
    if (!isNew)
      throw MatrixError(shape.path + " is listed twice (entries " +
                        std::to_string(earlier->second + 1) + " and " +
                        std::to_string(shape.position + 1) + ")");
  }
}

// The memory a mesh holds while it waits for its preparation.
long long meshBytes(const Mesh& mesh) { return static_cast<long long>(meshContentBytes(mesh)); }

// The meshes of the collection share this much memory between validation and preparation;
// a mesh beyond it is read again when it is prepared, so that a collection of many large
// scans needs no more memory than its largest preparations.
constexpr long long kKeptMeshBytes = 1LL << 30;
std::atomic<long long> keptMeshBytes{0};

// Keeps the mesh for the preparation when the budget allows.
void keepMesh(ShapeEntry& shape, Mesh mesh) {
  const long long bytes = meshBytes(mesh);
  if (keptMeshBytes.fetch_add(bytes) + bytes > kKeptMeshBytes) {
    keptMeshBytes.fetch_sub(bytes);
    return;
  }
  shape.mesh = std::make_shared<Mesh>(std::move(mesh));
}

// The graph of the shape's mesh, checked to be in one piece.
Graph connectedGraph(Mesh mesh, const std::string& path, double delta) {
  Graph graph = buildMeshGraph(std::move(mesh), delta, path);
  checkConnected(graph, path);
  return graph;
}

}  // namespace

std::vector<std::string> collectMeshPaths(const std::vector<std::string>& arguments,
                                          const std::string& listFile) {
  std::vector<std::string> paths = arguments;
  if (listFile.empty()) return paths;
  std::ifstream in(listFile);
  if (!in)
    throw MatrixError("cannot open the list file \"" + listFile + "\": " + std::strerror(errno));
  for (std::string line; std::getline(in, line);) {
    const std::string path = trimmed(line);
    if (path.empty() || path[0] == kListComment) continue;
    paths.push_back(path);
  }
  if (in.bad()) throw MatrixError("cannot read the list file \"" + listFile + "\"");
  return paths;
}

std::vector<ShapeEntry> describeCollection(const std::vector<std::string>& paths) {
  if (static_cast<int>(paths.size()) < kMinShapes)
    throw MatrixError("a collection needs at least " + std::to_string(kMinShapes) +
                      " meshes; " + std::to_string(paths.size()) + " given");
  std::vector<ShapeEntry> shapes(paths.size());
  for (size_t s = 0; s < paths.size(); ++s) {
    shapes[s].path = paths[s];
    shapes[s].position = static_cast<int>(s);
  }
  refuseRepeatedFiles(shapes);
  nameShapes(shapes);
  placeShapes(shapes);
  return shapes;
}

std::string safeFileName(const std::string& part) {
  if (part == "." || part == "..") return part == "." ? "%2E" : "%2E%2E";
  std::string safe;
  for (size_t k = 0; k < part.size(); ++k) {
    const unsigned char c = static_cast<unsigned char>(part[k]);
    // Windows drops a trailing dot or blank from a file name.
    const bool trailing = k + 1 == part.size() && (c == '.' || c == ' ');
    safe += needsEscape(c) || trailing ? escaped(c) : std::string(1, part[k]);
  }
  return safe;
}

Graph readConnectedMesh(const std::string& path, double delta) {
  return connectedGraph(readMesh(path), path, delta);
}

void validateShape(ShapeEntry& shape, double delta) {
  Mesh mesh = readMesh(shape.path, shape.welding);
  shape.contentHash = hashMesh(mesh);
  shape.contentBytes = meshContentBytes(mesh);
  shape.vertexCount = connectedGraph(mesh, shape.path, delta).vertexNum;
  keepMesh(shape, std::move(mesh));
}

Graph takeConnectedGraph(const ShapeEntry& shape, double delta) {
  if (!shape.mesh || shape.mesh->points.empty()) {
    Mesh mesh = readMesh(shape.path, shape.welding);
    if (shape.vertexCount > 0 && hashMesh(mesh) != shape.contentHash)
      throw MeshFileError(shape.path, "", "the mesh changed since the collection was read");
    return connectedGraph(std::move(mesh), shape.path, delta);
  }
  Mesh mesh = std::move(*shape.mesh);
  shape.mesh->points.shrink_to_fit();
  shape.mesh->triangles.shrink_to_fit();
  keptMeshBytes.fetch_sub(meshBytes(mesh));
  return connectedGraph(std::move(mesh), shape.path, delta);
}
