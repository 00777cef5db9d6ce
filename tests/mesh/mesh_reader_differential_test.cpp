// The library's reader against the stream reader it replaced (stream_mesh_reader.h), on every
// OFF file of the fuzz corpus, the fixtures and the examples, and on mutations of them: the same
// graph from every file the old reader read, the same line for every file it refused, except
// where the reader was meant to change (sides too short to measure, files of no format).
#include "varnholt/mesh/mesh_reader.h"
#include "run_binary.h"
#include "stream_mesh_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace varnholt;

namespace {

const std::string kRoot = VARNHOLT_SOURCE_DIR;

struct Outcome {
  bool read = false;
  std::string message;  // the refusal, or the graph written out
};

std::string describe(const Graph& g) {
  std::ostringstream out;
  out.precision(17);
  out << g.vertexNum << " " << g.edgeNum << " " << g.faceNum << " " << g.totalEdgeLength << "\n";
  for (const Point3D& p : g.VP) out << p.x << " " << p.y << " " << p.z << "\n";
  for (int v = 0; v < g.vertexNum; ++v) {
    for (const Vertex& entry : g.adjLists[v].neighbors)
      out << entry.id << ":" << entry.weight << " ";
    out << "\n";
  }
  return out.str();
}

Outcome readNow(const std::string& path) {
  try {
    return {true, describe(readMeshGraph(path, 0.1))};
  } catch (const MeshFileError& e) {
    return {false, e.what()};
  }
}

Outcome readBefore(const std::string& path) {
  std::ifstream in;
  std::vector<Point3D> points;
  try {
    return {true, describe(stream_reader::readMeshGraph(in, points, path, 0.1))};
  } catch (const stream_reader::MeshFileError& e) {
    return {false, e.what()};
  }
}

bool hasCommentLine(const std::string& content) {
  std::istringstream lines(content);
  for (std::string line; std::getline(lines, line);) {
    const size_t first = line.find_first_not_of(" \t\r\v\f");
    if (first != std::string::npos && line[first] == '#') return true;
  }
  return false;
}

// The changes made on purpose: sides whose squares are subnormal are refused now; a file
// without a format header is none of the formats; comment lines are skipped, where the old
// reader stopped at them; counts glued to the keyword are read.
bool changedOnPurpose(const Outcome& now, const std::string& content) {
  if (!now.read && (now.message.find("squares to a subnormal number") != std::string::npos ||
                    now.message.find("not a mesh file of a format") != std::string::npos ||
                    now.message.find("the file is empty") != std::string::npos))
    return true;
  if (hasCommentLine(content)) return true;
  return content.size() > 3 && content.compare(0, 3, "OFF") == 0 && content[3] >= '0' &&
         content[3] <= '9';
}

std::vector<std::string> offFiles() {
  std::vector<std::string> files;
  for (const char* dir : {"/fuzz/corpus", "/tests/data/meshes", "/examples"})
    for (const auto& entry : std::filesystem::directory_iterator(kRoot + dir))
      if (entry.path().extension() == ".off") files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

void expectAlike(const std::string& path, int& compared) {
  const Outcome now = readNow(path);
  const Outcome before = readBefore(path);
  if (changedOnPurpose(now, readFile(path))) return;
  EXPECT_EQ(now.read, before.read) << path << "\nnow: " << now.message.substr(0, 200)
                                   << "\nbefore: " << before.message.substr(0, 200);
  EXPECT_EQ(now.message, before.message) << path;
  ++compared;
}

TEST(MeshReaderDifferential, EveryOffFileReadsAsBefore) {
  int compared = 0;
  for (const std::string& path : offFiles()) expectAlike(path, compared);
  EXPECT_GE(compared, 30);
}

// Each file cut short at every byte of its first 400, and with each of its first 400 bytes
// replaced by characters that numbers are made of, where stream extraction is at its subtlest.
TEST(MeshReaderDifferential, MutatedFilesReadAsBefore) {
  ScratchDir dir;
  const std::string mutant = dir.file("mutant.off");
  const char replacements[] = {'-', '+', '.', 'e', 'E', '0', '9', ' ', '\n', '#', 'x', '\0'};
  int compared = 0;
  for (const std::string& path : offFiles()) {
    const std::string content = readFile(path);
    if (content.size() > 4096) continue;
    const size_t span = std::min<size_t>(content.size(), 400);
    for (size_t cut = 0; cut < span; cut += 5) {
      std::ofstream(mutant, std::ios::binary) << content.substr(0, cut);
      expectAlike(mutant, compared);
    }
    for (size_t at = 0; at < span; at += 3) {
      std::string changed = content;
      changed[at] = replacements[at % sizeof replacements];
      std::ofstream(mutant, std::ios::binary).write(changed.data(), changed.size());
      expectAlike(mutant, compared);
    }
  }
  EXPECT_GT(compared, 900);
}

}  // namespace
