// Diagram files.
#include "diagram_export.h"

#include "matrix_error.h"
#include "numbers.h"
#include "output_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace varnholt;

namespace fs = std::filesystem;

namespace {

std::string paddedNumber(size_t number, size_t count) {
  const size_t width = std::to_string(count > 0 ? count - 1 : 0).size();
  const std::string digits = std::to_string(number);
  return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
}

// Lets `write` fill the file's content and stages it.
template <typename Write>
void stageFile(StagedFiles& staged, const fs::path& path, Write write) {
  std::ostringstream content;
  write(content);
  staged.stage(path.string(), "diagram file", content.str());
}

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
}

void exportDiagrams(const std::string& dir, const ShapeEntry& shape, const PreparedShape& prepared,
                    StagedFiles& staged) {
  const fs::path shapeDir = fs::path(dir) / shape.name;
  std::error_code error;
  fs::create_directories(shapeDir, error);
  if (error)
    throw MatrixError("cannot make the diagram directory \"" + shapeDir.string() + "\": " +
                      error.message());
  const size_t count = prepared.diagrams.size();
  stageFile(staged, shapeDir / "base_points.csv", [&](std::ostream& out) {
    out << "base_point,vertex,h0_points,h1_points\n";
    for (size_t r = 0; r < count; ++r)
      out << r << ',' << prepared.basePoints[r] << ',' << prepared.numH0s[r] << ','
          << prepared.diagrams[r].size() - prepared.numH0s[r] << '\n';
  });
  stageFile(staged, shapeDir / "diagrams.csv", [&](std::ostream& out) {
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
    stageFile(staged, shapeDir / (stem + "_H0.txt"),
              [&](std::ostream& out) { writePoints(out, diagram, 0, numH0); });
    stageFile(staged, shapeDir / (stem + "_H1.txt"),
              [&](std::ostream& out) { writePoints(out, diagram, numH0, diagram.size()); });
  }
}
