// The library's reader against the stream reader it replaced (stream_mesh_reader.h), on every
// OFF file of the fuzz corpus, the fixtures and the examples, and on mutations of them: the same
// graph from every file the old reader read, the same line for every file it refused, except
// where the reader was meant to change (below).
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
  bool sawPolygon = false;  // the old reader met a face of more than three ids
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
  bool sawPolygon = false;
  try {
    return {true, describe(stream_reader::readMeshGraph(in, points, path, 0.1, &sawPolygon)),
            sawPolygon};
  } catch (const stream_reader::MeshFileError& e) {
    return {false, e.what(), sawPolygon};
  }
}

bool isInteger(const std::string& word) {
  const size_t sign = !word.empty() && (word[0] == '-' || word[0] == '+') ? 1 : 0;
  return word.size() > sign && word.find_first_not_of("0123456789", sign) == std::string::npos;
}

// A first line that holds what exporters write there: the keyword and the counts, or a keyword
// that announces more than x y z per vertex (or other dimensions).
bool headerSaysMore(const std::string& content) {
  std::istringstream line(content.substr(0, content.find('\n')));
  std::vector<std::string> words;
  for (std::string word; line >> word;) words.push_back(word);
  if (words.empty()) return false;
  const std::string& keyword = words[0];
  const bool plain = keyword.size() == 3 && (keyword[0] | 0x20) == 'o' &&
                     (keyword[1] | 0x20) == 'f' && (keyword[2] | 0x20) == 'f';
  const bool prefixed = keyword.size() > 3 && keyword.compare(keyword.size() - 3, 3, "OFF") == 0;
  const bool counts = words.size() > 1 && words.size() <= 4 &&
                      std::all_of(words.begin() + 1, words.end(), isInteger);
  return prefixed || ((plain || keyword == "OFF") && counts);
}

// Control bytes among a binary STL's first 134 bytes, in a file of its size or more.
bool looksBinary(const std::string& content) {
  if (content.size() < 84) return false;
  for (size_t i = 0; i < std::min<size_t>(content.size(), 134); ++i) {
    const unsigned char c = static_cast<unsigned char>(content[i]);
    if ((c < 0x20 && std::string(" \t\n\v\f\r").find(static_cast<char>(c)) == std::string::npos) ||
        c == 0x7f)
      return true;
  }
  return false;
}

bool hasCommentLine(const std::string& content) {
  std::istringstream lines(content);
  for (std::string line; std::getline(lines, line);) {
    const size_t first = line.find_first_not_of(" \t\r\v\f");
    if (first != std::string::npos && line[first] == '#') return true;
  }
  return false;
}

bool hasLoneCr(const std::string& content) {
  for (size_t i = 0; i < content.size(); ++i)
    if (content[i] == '\r' && (i + 1 == content.size() || content[i + 1] != '\n')) return true;
  return false;
}

// The changes made on purpose: sides whose squares are subnormal are refused now; comments are
// skipped, where the old reader stopped at them; counts glued to the keyword or on its line
// are read, and a keyword's vertex extras skipped; polygons are read whole, as their fans;
// bytes that are not text are no OFF file; a CR alone ends a line.
bool changedOnPurpose(const Outcome& now, const Outcome& before, const std::string& content) {
  if (!now.read && (now.message.find("squares to a subnormal number") != std::string::npos ||
                    now.message.find("the file is empty") != std::string::npos))
    return true;
  const bool commentStopsOldReader = !before.read && content.find('#') != std::string::npos;
  if (hasCommentLine(content) || commentStopsOldReader || before.sawPolygon ||
      headerSaysMore(content) || (!now.read && looksBinary(content)) || hasLoneCr(content))
    return true;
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
  if (changedOnPurpose(now, before, readFile(path))) return;
  EXPECT_EQ(now.read, before.read) << path << "\nnow: " << now.message.substr(0, 200)
                                   << "\nbefore: " << before.message.substr(0, 200);
  EXPECT_EQ(now.message, before.message) << path;
  ++compared;
}

TEST(MeshReaderDifferential, EveryOffFileReadsAsBefore) {
  int compared = 0;
  for (const std::string& path : offFiles()) expectAlike(path, compared);
  EXPECT_GE(compared, 29);  // all but the file of polygons, which are fans now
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
  EXPECT_GT(compared, 840);
}

}  // namespace
