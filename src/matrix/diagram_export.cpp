// Diagram files.
#include "diagram_export.h"

#include "matrix_error.h"
#include "varnholt/cache/numbers.h"
#include "output_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

using namespace varnholt;

namespace fs = std::filesystem;

namespace {

// Pads to the digits of the largest index, not of the count: of 12 files number 3 becomes "03",
// while 10 files run from 0 to 9 and need no padding. The test for zero keeps `count - 1` from
// wrapping around.
std::string paddedNumber(size_t number, size_t count) {
  const size_t width = std::to_string(count > 0 ? count - 1 : 0).size();
  const std::string digits = std::to_string(number);
  return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
}

// Lets `write` fill the file's content and writes it (into a staged directory).
template <typename Write>
void writeFile(const fs::path& path, Write write) {
  std::ostringstream content;
  write(content);
  writeWholeFile(path.string(), "diagram file", content.str());
}

const char* const kBasePointsFile = "base_points.csv";

// Whether `name` is a file that an export writes into a shape's directory.
bool isDiagramFileName(const std::string& name) {
  if (name == kBasePointsFile || name == "diagrams.csv") return true;
  const std::string prefix = "base", h0 = "_H0.txt", h1 = "_H1.txt";
  if (name.size() <= prefix.size() + h0.size() || name.compare(0, prefix.size(), prefix) != 0)
    return false;
  const std::string suffix = name.substr(name.size() - h0.size());
  const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - h0.size());
  return (suffix == h0 || suffix == h1) &&
         number.find_first_not_of("0123456789") == std::string::npos;
}

// Whether every file directly in `dir` is one an export writes (directories and temporaries
// aside): a directory of this program's making, which a later run may clear.
bool holdsOnlyDiagramFiles(const fs::path& dir) {
  std::error_code error;
  for (fs::directory_iterator entry(dir, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    std::error_code ignored;
    if ((!entry->is_directory(ignored) || entry->is_symlink(ignored)) &&
        !isDiagramFileName(name) && !isTemporaryName(name))
      return false;
  }
  return !error;
}

// How deep below the diagram directory an earlier shape's directory is looked for.
constexpr int kMaxNameDepth = 8;

// Removes the earlier runs' diagrams under `dir` (the diagram directory, or one that holds
// shape directories) but for the shape directories in `kept`; `holding` are the directories
// that hold a kept one. A directory that holds files of other names is not the program's and
// is left whole. Returns whether anything was removed.
bool removeOtherDiagramsUnder(const fs::path& dir, const std::set<std::string>& kept,
                              const std::set<std::string>& holding, const std::string& relative,
                              int depth) {
  std::error_code error;
  std::vector<fs::path> removed, emptied;
  for (fs::directory_iterator entry(dir, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    const std::string path = relative.empty() ? name : relative + "/" + name;
    if (isTemporaryName(name)) continue;  // a writer's, running or killed: the sweep's to judge
    std::error_code ignored;
    if (!entry->is_directory(ignored) || entry->is_symlink(ignored)) {
      if (isDiagramFileName(name)) removed.push_back(entry->path());
    } else if (holding.count(path)) {
      removeOtherDiagramsUnder(entry->path(), kept, holding, path, depth + 1);
    } else if (kept.count(path) == 0 && holdsOnlyDiagramFiles(entry->path())) {
      if (fs::is_regular_file(entry->path() / kBasePointsFile, ignored))
        removed.push_back(entry->path());  // an earlier run's shape
      else if (depth < kMaxNameDepth &&
               removeOtherDiagramsUnder(entry->path(), kept, holding, path, depth + 1))
        emptied.push_back(entry->path());
    }
  }
  std::error_code ignored;
  for (const fs::path& path : removed) fs::remove_all(path, ignored);
  for (const fs::path& path : emptied) fs::remove(path, ignored);  // only if left empty
  return !removed.empty() || !emptied.empty();
}

// The range is half open; with `begin == end` nothing is written and the caller stages an empty
// file.
void writePoints(std::ostream& out, const Diagram& diagram, size_t begin, size_t end) {
  for (size_t p = begin; p < end; ++p)
    out << formatExact(diagram[p].first) << ' ' << formatExact(diagram[p].second) << '\n';
}

}  // namespace

void prepareDiagramDirectory(const std::string& dir) {
  std::error_code error;
  fs::create_directory(dir, error);
  if (error || !fs::is_directory(dir, error))
    throw MatrixError("cannot make the diagram directory \"" + dir + "\"" +
                      (error ? ": " + error.message() : std::string()));
  checkFilesCanBeCreated(dir, "diagram directory");
  removeStaleTemporaries(dir);
}

void exportDiagrams(const std::string& dir, const ShapeEntry& shape, const PreparedShape& prepared,
                    StagedFiles& staged) {
  const fs::path shapeDir =
      staged.stageDirectory((fs::path(dir) / shape.directory).string(), "diagram directory");
  const size_t count = prepared.diagrams.size();
  writeFile(shapeDir / kBasePointsFile, [&](std::ostream& out) {
    out << "base_point,vertex,h0_points,h1_points\n";
    for (size_t r = 0; r < count; ++r)
      out << r << ',' << prepared.basePoints[r] << ',' << prepared.numH0s[r] << ','
          << prepared.diagrams[r].size() - prepared.numH0s[r] << '\n';
  });
  writeFile(shapeDir / "diagrams.csv", [&](std::ostream& out) {
    out << "base,dimension,birth,death\n";
    for (size_t r = 0; r < count; ++r) {
      const Diagram& diagram = prepared.diagrams[r];
      for (size_t p = 0; p < diagram.size(); ++p)
        out << r << ',' << (p < static_cast<size_t>(prepared.numH0s[r]) ? 0 : 1) << ','
            << formatExact(diagram[p].first) << ',' << formatExact(diagram[p].second) << '\n';
    }
  });
  for (size_t r = 0; r < count; ++r) {
    const Diagram& diagram = prepared.diagrams[r];
    const size_t numH0 = static_cast<size_t>(prepared.numH0s[r]);
    const std::string stem = "base" + paddedNumber(r, count);
    writeFile(shapeDir / (stem + "_H0.txt"),
              [&](std::ostream& out) { writePoints(out, diagram, 0, numH0); });
    writeFile(shapeDir / (stem + "_H1.txt"),
              [&](std::ostream& out) { writePoints(out, diagram, numH0, diagram.size()); });
  }
}

void removeOtherDiagrams(const std::string& dir, const std::vector<ShapeEntry>& shapes) {
  std::set<std::string> kept, holding;
  for (const ShapeEntry& shape : shapes) {
    kept.insert(shape.directory);
    for (size_t slash = shape.directory.find('/'); slash != std::string::npos;
         slash = shape.directory.find('/', slash + 1))
      holding.insert(shape.directory.substr(0, slash));
  }
  removeOtherDiagramsUnder(dir, kept, holding, "", 0);
}
