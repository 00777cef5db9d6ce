// The mesh reader: what a valid OFF file becomes, and how a malformed one is refused.
#include "varnholt/mesh/mesh_reader.h"
#include "run_binary.h"
#include "support/address_limit.h"
#include "support/examples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

using namespace varnholt;

using std::vector;

namespace {

// The short form the tests below use. It goes through readMeshGraph, so a case exercises the whole
// way from file text to finished graph, refusals made while building the graph included.
// EdgesWeighedByEuclideanLength expects the default of 0.1 back in g.delta, so changing the
// default changes that test too.
Graph readFile(const std::string& path, double delta = 0.1) { return readMeshGraph(path, delta); }

// Drops the weights and keeps the ids in list order, without sorting. Comparisons made with it
// therefore pin the order in which edges were inserted as well as which edges exist.
vector<vector<int>> neighbourIds(const Graph& g) {
  vector<vector<int>> ids(g.adjLists.size());
  for (size_t v = 0; v < g.adjLists.size(); ++v)
    for (const Vertex& entry : g.adjLists[v].neighbors) ids[v].push_back(entry.id);
  return ids;
}

// Scans the adjacency list of a for b. An edge is stored at both ends, so (0, 2) and (2, 0) read
// two separate entries and the tests can compare both directions.
double weightOf(const Graph& g, int a, int b) {
  for (const Vertex& entry : g.adjLists[a].neighbors)
    if (entry.id == b) return entry.weight;
  ADD_FAILURE() << "no edge " << a << "-" << b;
  // ADD_FAILURE does not leave the function, so a value must still be returned. No length is -1,
  // so the caller's own comparison fails as well and cannot pass by accident.
  return -1;
}

// The rows of vertices 0 to 3, without header or counts. kCorners further down holds the same
// points in the same order, and cases with an empty points list are compared with it, so the two
// must change together. ValidFiles also relies on vertex 1 having x = 1 and vertex 3 having z = 1.
const char* const kFourVertices = "0 0 0\n1 0 0\n0 1 0\n0 0 1\n";
// The longest OFF header line skipped whole, its newline aside; text beyond the 256th byte of
// the line is read as the counts.
constexpr std::size_t kMaxHeaderChars = 255;

// A file and the graph it must give. ValidFiles expects four vertices from every case, so a case
// with another vertex count does not fit this table. The edge count is not a field: it is worked
// out from the lists.
struct ValidCase {
  const char* name;
  std::string content;
  int faces;
  vector<vector<int>> neighbours;  // adjacency lists in insertion order
};

TEST(MeshReader, ValidFiles) {
  // The order inside the lists follows from adding the sides of a face (a, b, c) as a-b, b-c, c-a
  // and skipping those already there. For the tetrahedron, face 0 1 2 gives list 2 the ids 1, 0.
  // Face 0 1 3 then adds 1-3 and 3-0, so list 3 starts 1, 0, and face 0 2 3 adds the last 2 to it.
  const vector<vector<int>> tetrahedron = {{1, 2, 3}, {0, 2, 3}, {1, 0, 3}, {1, 0, 2}};
  // One triangle over four vertices: vertex 3 is in no face, yet it keeps its place in the graph
  // with an empty list. An OFF file is not stripped of its unused vertices on this path.
  const vector<vector<int>> triangle012 = {{1, 2}, {0, 2}, {1, 0}, {}};
  // The case of 255 characters sits exactly on the limit: "OFF" and 252 filler characters, then
  // the newline. Its counterpart one character longer is in the table of malformed files, where
  // the text after the limit is taken for the counts. Together they fix the boundary from both
  // sides.
  const ValidCase cases[] = {
      {"tetrahedron",
       std::string("OFF\n4 4 6\n") + kFourVertices + "3 0 1 2\n3 0 1 3\n3 0 2 3\n3 1 2 3\n", 4,
       tetrahedron},
      {"a polygon is its fan (0, 1, 2), (0, 2, 3): every side an edge",
       std::string("OFF\n4 1 0\n") + kFourVertices + "4 0 1 2 3\n", 2,
       {{1, 2, 3}, {0, 2}, {1, 0, 3}, {2, 0}}},
      {"a repeated id: the self-loop and the duplicate are dropped",
       std::string("OFF\n4 1 0\n") + kFourVertices + "3 0 0 1\n", 1, {{1}, {0}, {}, {}}},
      {"trailing text on faces",
       std::string("OFF\n4 2 0\n") + kFourVertices + "3 0 1 2 255 0 0 # red\n3 0 1 2 0.5\n", 2,
       triangle012},
      {"vertices several to a line and one number per line",
       "OFF\n4 1 0\n0 0 0 1 0 0\n0\n1\n0\n0\n0\n1\n3 0 1 2\n", 1, triangle012},
      {"two adjacent triangles: the second adds 1-3, then 2-3",
       std::string("OFF\n4 2 0\n") + kFourVertices + "3 0 1 2\n3 2 1 3\n", 2,
       {{1, 2}, {0, 2, 3}, {1, 0, 3}, {1, 2}}},
      {"first line skipped whole, blank lines before the counts, no edge count, no final newline",
       std::string("OFF 9 9 9 this line is skipped\n\n\n4 1\n") + kFourVertices + "3 0 1 2", 1,
       triangle012},
      {"several vertices and no faces", std::string("OFF\n4 0 0\n") + kFourVertices, 0,
       {{}, {}, {}, {}}},
      {"a header line of 255 characters is skipped whole",
       "OFF" + std::string(kMaxHeaderChars - 3, 'x') + "\n4 1 0\n" + kFourVertices + "3 0 1 2\n",
       1, triangle012},
  };
  for (const ValidCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const Graph g = readFile(dir.write("mesh.off", c.content));
    EXPECT_EQ(g.vertexNum, 4);
    EXPECT_EQ(g.faceNum, c.faces);
    EXPECT_EQ(neighbourIds(g), c.neighbours);
    // Each edge stands in the lists of both its ends, so the number of edges is half the number of
    // entries. The tetrahedron has 4 lists of 3 ids: 12 entries, 6 edges.
    size_t listEntries = 0;
    for (const vector<int>& list : c.neighbours) listEntries += list.size();
    EXPECT_EQ(g.edgeNum, static_cast<int>(listEntries / 2));
    // An assertion, not an expectation: the two lines after it index the points, which must not
    // happen when there are too few of them.
    ASSERT_EQ(g.VP.size(), 4u);
    EXPECT_EQ(g.VP[3].z, 1.0);
    EXPECT_EQ(g.VP[1].x, 1.0);
  }
}

TEST(MeshReader, EdgesWeighedByEuclideanLength) {
  ScratchDir dir;
  // A 3-4-5 right triangle and vertex 3 on top of vertex 0.
  const Graph g = readFile(dir.write(
      "mesh.off", "OFF\n4 2 0\n0 0 0\n3 0 0\n3 4 0\n0 0 0\n3 0 1 2\n3 0 3 1\n"));
  // Exact comparison is sound here: the squares 9, 16 and 25 and their roots are whole numbers
  // that doubles hold without rounding.
  EXPECT_EQ(weightOf(g, 0, 1), 3.0);
  EXPECT_EQ(weightOf(g, 1, 2), 4.0);
  EXPECT_EQ(weightOf(g, 0, 2), 5.0);
  EXPECT_EQ(weightOf(g, 2, 0), 5.0);
  EXPECT_EQ(weightOf(g, 0, 3), 0.0);  // a zero-length edge is kept, with weight 0
  EXPECT_EQ(weightOf(g, 3, 1), 3.0);
  // The first face adds 0-1, 1-2 and 2-0, the second 0-3 and 3-1; its side 1-0 exists already and
  // is not counted twice. That makes five edges, and their lengths 3 + 4 + 5 + 0 + 3 give the
  // total of 15.
  EXPECT_EQ(g.edgeNum, 5);
  EXPECT_EQ(g.totalEdgeLength, 15.0);
  EXPECT_EQ(g.delta, 0.1);
}

// Used by the OFF table here and by the table for the other formats below. The message is compared
// as the beginning of the text after the file name, so a case may give just the start of a longer
// refusal.
struct MalformedCase {
  const char* name;
  std::string content;
  const char* message;  // after "<file>: "
};

TEST(MeshReader, MalformedFilesAreRefusedWithOneLine) {
  const std::string triangle = "0 0 0\n1 0 0\n0 1 0\n";
  // Ids are read as free-flowing numbers, so a wrong count in a face shows up late: "7 0 1 2"
  // takes three ids, wants four more and meets the end of the file. Checks on the mesh as a whole
  // have an order too: one vertex with the face 0 0 0 is refused for its single vertex, not for
  // having nothing but edges of length 0.
  const MalformedCase cases[] = {
      {"empty file", "", "the file is empty; not a mesh file of a format that is read"},
      {"header not a number", "OFF\nfour 4 6\n", "header: expected the vertex count, found 'four'"},
      {"face count missing", "OFF\n4\n",
       "header: expected the face count, found the end of the file"},
      {"count out of range", "OFF\n99999999999 1 0\n",
       "header: expected the vertex count, found a number out of range"},
      {"negative vertex count", "OFF\n-3 1 0\n", "header: the vertex count -3 is negative"},
      {"negative face count", "OFF\n3 -1 0\n" + triangle, "header: the face count -1 is negative"},
      {"no vertices", "OFF\n0 0 0\n", "header: the mesh has no vertices"},
      {"text past the header line's limit is read as the counts",
       "OFF" + std::string(kMaxHeaderChars + 1 - 3, ' ') + "stray\n3 1 0\n" + triangle +
           "3 0 1 2\n",
       "header: expected the vertex count, found 'stray'"},
      {"a face's count is its number of ids", "OFF\n3 1 0\n" + triangle + "7 0 1 2\n",
       "face 0: expected a vertex id, found the end of the file"},
      {"short vertex list", "OFF\n3 0 0\n0 0 0\n1 0 0\n",
       "vertex 2: expected a finite coordinate, found the end of the file"},
      {"vertex with a colour", "OFF\n3 1 0\n0 0 0 red\n1 0 0\n0 1 0\n3 0 1 2\n",
       "vertex 1: expected a finite coordinate, found 'red'"},
      {"inf coordinate", "OFF\n3 1 0\n0 0 0\ninf 0 0\n0 1 0\n3 0 1 2\n",
       "vertex 1: expected a finite coordinate, found 'inf'"},
      {"nan coordinate", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 nan 0\n3 0 1 2\n",
       "vertex 2: expected a finite coordinate, found 'nan'"},
      {"coordinate beyond the doubles", "OFF\n3 1 0\n0 0 1e400\n1 0 0\n0 1 0\n3 0 1 2\n",
       "vertex 0: expected a finite coordinate, found a number out of range"},
      {"file ends inside the faces", "OFF\n3 2 0\n" + triangle + "3 0 1 2\n",
       "face 1: expected the face's vertex count, found the end of the file"},
      {"bad face record", "OFF\n3 1 0\n" + triangle + "3 0 1 x\n",
       "face 0: expected a vertex id, found 'x'"},
      {"face vertex count below 3", "OFF\n3 2 0\n" + triangle + "3 0 1 2\n2 0 1\n",
       "face 1: the vertex count 2 is below 3"},
      {"vertex id too large", "OFF\n3 1 0\n" + triangle + "3 0 1 3\n",
       "face 0: vertex id 3 is outside 0..2"},
      {"negative vertex id", "OFF\n3 1 0\n" + triangle + "3 0 -1 2\n",
       "face 0: vertex id -1 is outside 0..2"},
      {"coordinates whose squared differences overflow",
       "OFF\n4 2 0\n0 0 0\n1 0 0\n0 1 0\n1e300 0 0\n3 0 1 2\n3 1 2 3\n",
       "face 1: the length of edge 2-3 is not a finite number"},
      {"a single vertex", "OFF\n1 0 0\n0 0 0\n", "the mesh has a single vertex"},
      {"a single vertex with a degenerate face", "OFF\n1 1 0\n0 0 0\n3 0 0 0\n",
       "the mesh has a single vertex"},
      {"every edge of length 0", "OFF\n3 1 0\n1 1 1\n1 1 1\n1 1 1\n3 0 1 2\n",
       "every edge has length 0"},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.write("mesh.off", c.content);
    try {
      readFile(path);
      ADD_FAILURE() << "accepted";
    } catch (const MeshFileError& e) {
      const std::string message = e.what();
      // rfind with start position 0 can match at index 0 alone, which makes this a test for a
      // prefix. The path is part of it, so the message must begin with the file it is about.
      EXPECT_EQ(message.rfind(path + ": " + c.message, 0), 0u) << message;
      // The program test below expects a refusal to fill a single line on standard error, so a
      // message must not carry a line break, not even one taken over from the file's content.
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
  }
}

// The path is inside a fresh scratch directory and nothing is written to it, so the file is
// certain to be absent. The words in brackets are the system's own text for the error.
TEST(MeshReader, MissingFileIsNamed) {
  ScratchDir dir;
  const std::string path = dir.file("absent.off");
  try {
    readFile(path);
    ADD_FAILURE() << "accepted";
  } catch (const MeshFileError& e) {
    EXPECT_EQ(std::string(e.what()),
              path + ": cannot be opened for reading (No such file or directory)");
  }
}

// On Linux a directory can be opened for reading and it is the read that fails. Hence the wording
// "cannot be read", where the absent file above "cannot be opened".
TEST(MeshReader, DirectoryIsNotAMesh) {
  ScratchDir dir;
  try {
    readFile(dir.path());
    ADD_FAILURE() << "accepted";
  } catch (const MeshFileError& e) {
    EXPECT_EQ(std::string(e.what()), dir.path() + ": cannot be read (Is a directory)");
  }
}

// Through the program: one line on standard error, status 1, for either mesh option.
TEST(MeshReader, ProgramRefusesMalformedMeshes) {
  // The message here is a piece of a regular expression, unlike in the tables above: it is pasted
  // into the pattern matched against standard error. Special characters have to be escaped, as in
  // "0\\.\\.2" for the text 0..2.
  struct ProgramCase {
    const char* name;
    const char* badOption;  // the option that names the bad file
    std::string content;
    const char* message;
  };
  const std::string good = "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
  const ProgramCase cases[] = {
      {"first mesh: id out of range", "-g", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 7\n",
       "face 0: vertex id 7 is outside 0\\.\\.2"},
      {"second mesh: ends early", "-G", "OFF\n3 1 0\n0 0 0\n1 0 0\n",
       "vertex 2: expected a finite coordinate, found the end of the file"},
      {"second mesh: no vertices", "-G", "OFF\n0 0 0\n", "header: the mesh has no vertices"},
  };
  for (const ProgramCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string goodPath = dir.write("good.off", good);
    const std::string badPath = dir.write("bad.off", c.content);
    // The bad file goes to the option the case names and the sound one to the other. A refusal is
    // thereby tied to one of the two meshes, and the pattern below demands that bad.off is the
    // file named.
    const bool firstIsBad = std::string(c.badOption) == "-g";
    const RunResult run = runBinary({"-g", firstIsBad ? badPath : goodPath, "-G",
                                     firstIsBad ? goodPath : badPath, "-d", "0.5", "-D", "0.5",
                                     "-r", dir.file("result.txt")});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "");
    // regex_match has to cover the whole of standard error, and [^\n]* cannot run past a line end.
    // Any second line, before or after the refusal, makes this fail.
    EXPECT_TRUE(std::regex_match(run.err, std::regex("ERROR: [^\\n]*bad\\.off: " +
                                                     std::string(c.message) + "\n")))
        << run.err;
    // Refused before the computation starts: no result file.
    EXPECT_FALSE(std::filesystem::exists(dir.file("result.txt")));
  }
}

}  // namespace

namespace {

// Flattens the points into x, y, z, x, y, z and so on, the layout fromArrays divides back into
// threes. Together with idsOf it takes a mesh apart so that it can be handed over again as arrays.
std::vector<double> coordinatesOf(const Mesh& mesh) {
  std::vector<double> coordinates;
  for (const Point3D& p : mesh.points) coordinates.insert(coordinates.end(), {p.x, p.y, p.z});
  return coordinates;
}

std::vector<std::int64_t> idsOf(const Mesh& mesh) {
  std::vector<std::int64_t> ids;
  for (const Triangle& t : mesh.triangles) ids.insert(ids.end(), t.begin(), t.end());
  return ids;
}

// The counts come from dividing the sizes by 3, so both vectors should hold whole triples: a
// remainder of one or two numbers would be dropped without a word. The name "arrays" takes the
// place a path has in messages, and arrayProblem checks for it.
Mesh fromArrays(const std::vector<double>& coordinates, const std::vector<std::int64_t>& ids) {
  return meshFromArrays(coordinates.data(), coordinates.size() / 3, ids.data(), ids.size() / 3,
                        "arrays");
}

// The problem the reader gives `content` as a file, or "" when it reads it.
std::string fileProblem(const std::string& content) {
  // Reads up to the finished graph, so that refusals of the graph builder are caught too, as
  // arrayProblem does for arrays.
  ScratchDir dir;
  try {
    readFile(dir.write("mesh.off", content));
    return "";
  } catch (const MeshFileError& e) {
    // Leaves the source out, since a scratch path and "arrays" could never be equal. The record is
    // empty when the problem concerns the mesh as a whole, such as a single vertex; then no ": "
    // is put in front.
    return e.record().empty() ? e.problem() : e.record() + ": " + e.problem();
  }
}

std::string arrayProblem(const std::vector<double>& coordinates,
                         const std::vector<std::int64_t>& ids) {
  try {
    // Both steps stand inside the try, because a mesh can be refused when the arrays are taken in
    // or when the graph is built from them. The caller need not know which of them objected.
    buildMeshGraph(fromArrays(coordinates, ids), 0.1, "arrays");
    return "";
  } catch (const MeshFileError& e) {
    EXPECT_EQ(e.source(), "arrays");
    // Checks that what() is put together from its parts: source, then record if there is one, then
    // problem. The text returned to the caller is the same without the source.
    EXPECT_EQ(std::string(e.what()), "arrays: " + (e.record().empty() ? e.problem()
                                                                       : e.record() + ": " +
                                                                             e.problem()));
    return e.record().empty() ? e.problem() : e.record() + ": " + e.problem();
  }
}

}  // namespace

// In-memory arrays are the meshes of files with the same numbers: the same graph, and the same
// refusal, record and text, of a bad one.
TEST(MeshArrays, ReadAsTheFileWithTheSameNumbers) {
  const Mesh torus = readMesh(kExamples + "torus.off");
  const Graph fromFile = readMeshGraph(kExamples + "torus.off", 0.1);
  const Graph fromMemory = buildMeshGraph(fromArrays(coordinatesOf(torus), idsOf(torus)), 0.1,
                                          "arrays");
  EXPECT_EQ(neighbourIds(fromMemory), neighbourIds(fromFile));
  // Equality to the last bit, with no tolerance: both graphs must add the same lengths in the same
  // order. A change to the order in which one of the two paths visits the faces could show up
  // here.
  EXPECT_EQ(fromMemory.totalEdgeLength, fromFile.totalEdgeLength);
  EXPECT_EQ(fromMemory.faceNum, fromFile.faceNum);
  EXPECT_EQ(hashMesh(fromArrays(coordinatesOf(torus), idsOf(torus))), hashMesh(torus));

  // Each case gives the same numbers twice, as arrays and as file text, and the two must be edited
  // together. The limits come from squaring: 1e300 squared is beyond the largest double, about
  // 1.8e308, and 1e-160 squared is 1e-320, below the smallest normal double, about 2.2e-308.
  const struct {
    const char* name;
    std::vector<double> coordinates;
    std::vector<std::int64_t> ids;
    std::string file;
  } cases[] = {
      {"id out of range", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 3},
       "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n"},
      {"negative id", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, -1, 2},
       "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 -1 2\n"},
      {"overflowing side", {0, 0, 0, 1e300, 0, 0, -1e308, 0, 0}, {0, 1, 2},
       "OFF\n3 1 0\n0 0 0\n1e300 0 0\n-1e308 0 0\n3 0 1 2\n"},
      {"side too short to measure", {0, 0, 0, 1e-160, 0, 0, 0, 1, 0}, {0, 1, 2},
       "OFF\n3 1 0\n0 0 0\n1e-160 0 0\n0 1 0\n3 0 1 2\n"},
      {"a single vertex", {0, 0, 0}, {0, 0, 0}, "OFF\n1 1 0\n0 0 0\n3 0 0 0\n"},
      {"every edge of length 0", {1, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 2},
       "OFF\n3 1 0\n1 1 1\n1 1 1\n1 1 1\n3 0 1 2\n"},
      {"no vertices", {}, {}, "OFF\n0 0 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected text is not written down but taken from the file reader. The check that it is
    // not empty matters: without it, a case that both ways accept would compare "" with "" and
    // pass.
    const std::string expected = fileProblem(c.file);
    EXPECT_NE(expected, "");
    EXPECT_EQ(arrayProblem(c.coordinates, c.ids), expected);
  }
  // Kept out of the table because the texts differ: in a file the word inf is refused as "expected
  // a finite coordinate, found 'inf'", while an array holds no word to quote. The second triple
  // holds the infinity, hence vertex 1. Null ids go with a triangle count of 0.
  const double infinite[] = {0, 0, 0, 1, HUGE_VAL, 0};
  try {
    meshFromArrays(infinite, 2, nullptr, 0, "arrays");
    ADD_FAILURE() << "accepted";
  } catch (const MeshFileError& e) {
    EXPECT_EQ(std::string(e.what()), "arrays: vertex 1: a coordinate is not finite");
  }
}

#if !defined(__SANITIZE_ADDRESS__)
// In a death-test child: reads arrays of 2^28 vertices with the address space held to 64 MB
// above what the process has; exits 3 with the message on standard error on a MemoryError, 4 on
// a MeshFileError. The vertices are never read: the points' storage is refused first.
[[noreturn]] void readArraysUnderAddressLimit() {
  // 64 << 20 is 64 MiB. Points of three doubles take 24 bytes, so 2^28 of them need 6 GiB, far
  // beyond the limit whatever the allocator adds.
  limitAddressSpaceTo(rlim_t{64} << 20);
  const double vertex[] = {0, 0, 0};
  try {
    // The count is a false claim: the array holds one vertex. That is why the storage must be
    // asked for before the first coordinate is read; with the order reversed, this call would run
    // off the end of the array.
    meshFromArrays(vertex, std::size_t{1} << 28, nullptr, 0, "arrays");
  } catch (const MemoryError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    // _Exit ends the process without running destructors or exit handlers, which might themselves
    // need memory under the limit. The message still gets out, as standard error is not buffered.
    std::_Exit(3);
  } catch (const MeshFileError&) {
    std::_Exit(4);
  }
  // Reached when the mesh was accepted. The parent waits for status 3, so 0 fails the test just as
  // 4 does.
  std::_Exit(0);
}
#endif

// A mesh beyond memory is refused as memory, not as a bad file: the file may well be sound.
TEST(MeshArraysDeathTest, AMeshBeyondMemoryIsAMemoryError) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
  // 268435456 is 2^28 written out. The anchors make the message the whole output of the child. The
  // call stands in this branch because the function is not compiled at all under AddressSanitizer.
  EXPECT_EXIT(readArraysUnderAddressLimit(), ::testing::ExitedWithCode(3),
              "^arrays: not enough memory for a mesh of 268435456 vertices and 0 faces\n$");
#endif
}

// The hash is of the mesh as read, not of the file's bytes: another layout of the same numbers
// hashes the same; another coordinate, id or order does not.
TEST(MeshHash, OfTheMeshAsRead) {
  const std::string base = "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
  // Same mesh, different bytes: a comment line, another edge count, 0.0 and 1e0 for 0 and 1, two
  // vertices on one line and text after the face. None of it may enter the hash.
  const std::string relaid = "OFF\n# a comment\n3 1 9\n0.0 0 0 1e0 0 0\n0 1 0\n3 0 1 2 7 # x\n";
  // One difference each: a coordinate of 1e-300 in place of 0, the face turned round, and a fourth
  // vertex that no face uses. The first is too small to alter any side's length, so the hash has
  // to be taken from the coordinates themselves.
  const std::string others[] = {
      "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 1e-300\n3 0 1 2\n",
      "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 2 1\n",
      "OFF\n4 1 0\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n3 0 1 2\n",
  };
  ScratchDir dir;
  const std::uint64_t hash = hashMesh(readMesh(dir.write("base.off", base)));
  EXPECT_EQ(hashMesh(readMesh(dir.write("relaid.off", relaid))), hash);
  for (const std::string& other : others)
    EXPECT_NE(hashMesh(readMesh(dir.write("other.off", other))), hash) << other;
  // FNV-1a's published value of "a".
  EXPECT_EQ(fnv1a("a", 1), 0xaf63dc4c8601ec8cull);
}

// A sphere of radius 1e-161 has squared sides of about 1e-325: its distance to its unit copy
// was once 0.121. It is refused, at every scale where its squares lose precision.
TEST(MeshScale, TinySpheresAreRefusedAndTheRefusalSaysRescale) {
  const Mesh sphere = readMesh(kExamples + "sphere.off");
  // Squares of lengths near 1e-158 are near 1e-316, and a double below about 2.2e-308 is subnormal
  // and carries fewer digits. All four scales lie below that line, so each must be refused.
  for (const double scale : {1e-161, 1e-160, 1e-159, 1e-158}) {
    SCOPED_TRACE(scale);
    std::vector<double> coordinates = coordinatesOf(sphere);
    for (double& x : coordinates) x *= scale;
    try {
      fromArrays(coordinates, idsOf(sphere));
      ADD_FAILURE() << "accepted";
    } catch (const MeshFileError& e) {
      EXPECT_NE(e.problem().find("squares to a subnormal number"), std::string::npos) << e.what();
      EXPECT_NE(e.problem().find("rescale the mesh"), std::string::npos) << e.what();
    }
  }
  // The counterpart just within reach: at 1e-150 the squares are near 1e-300, which is small but
  // normal. It keeps the refusal from spreading to tiny meshes that can be measured in full
  // precision.
  std::vector<double> coordinates = coordinatesOf(sphere);
  for (double& x : coordinates) x *= 1e-150;
  EXPECT_EQ(fromArrays(coordinates, idsOf(sphere)).triangles.size(), sphere.triangles.size());
}

namespace {

const std::string kMeshFixtures = std::string(VARNHOLT_SOURCE_DIR) + "/tests/data/meshes/";

// The same points bit for bit (-0 and +0 differ) and the same triangles.
void expectSameMesh(const Mesh& a, const Mesh& b) {
  // The loop below indexes both meshes by the first one's size, so different sizes must stop the
  // function here.
  ASSERT_EQ(a.points.size(), b.points.size());
  // Copies the bytes of each coordinate into an integer, because == on doubles holds -0 and +0 for
  // equal. The welding tests need the difference to see which copy of a point was kept.
  const auto bits = [](const Point3D& p) {
    std::array<std::uint64_t, 3> words;
    std::memcpy(words.data(), &p.x, sizeof words[0]);
    std::memcpy(&words[1], &p.y, sizeof words[1]);
    std::memcpy(&words[2], &p.z, sizeof words[2]);
    return words;
  };
  for (size_t v = 0; v < a.points.size(); ++v)
    EXPECT_EQ(bits(a.points[v]), bits(b.points[v]))
        << v << ": " << a.points[v].x << " " << a.points[v].y << " " << a.points[v].z;
  EXPECT_EQ(a.triangles, b.triangles);
}

// Little-endian bytes of `value`, reversed for big-endian files.
template <typename T>
std::string bytesOf(T value, bool bigEndian = false) {
  // memcpy takes the bytes in the order of the machine, so the result is little-endian on a
  // little-endian host. The type decides the width: a plain 0 gives four bytes, which is why the
  // callers cast for counts and ids of one or two.
  std::string bytes(sizeof value, '\0');
  std::memcpy(&bytes[0], &value, sizeof value);
  if (bigEndian) std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

// A binary STL of `facets` facets (normal, three corners, attribute), its header `head`.
std::string binaryStl(const std::string& head, const std::vector<std::vector<float>>& facets) {
  // The header is filled with blanks to exactly 80 bytes, or cut to that. The count follows at
  // byte 80 and the facets from byte 84, each 12 + 36 + 2 = 50 bytes long, so one facet makes a
  // file of 134 bytes. Every inner vector must hold nine floats for this to come out.
  std::string file = head;
  file.resize(80, ' ');
  file += bytesOf(static_cast<std::uint32_t>(facets.size()));
  for (const std::vector<float>& corners : facets) {
    for (int k = 0; k < 3; ++k) file += bytesOf(0.0f);
    for (float x : corners) file += bytesOf(x);
    file += bytesOf(static_cast<std::uint16_t>(0));
  }
  return file;
}

struct FormatCase {
  const char* name;
  std::string content;
  std::vector<Point3D> points;  // empty: the four corners below
  std::vector<Triangle> triangles;
};

const std::vector<Point3D> kCorners = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

std::vector<FormatCase> formatCases() {
  const std::string plyVertices = "element vertex 4\nproperty float x\nproperty float y\n"
                                  "property float z\n";
  // The same four corners in two encodings, 48 bytes of floats and 96 bytes of reversed doubles.
  // Coordinates of 0 and 1 are exact in both, so each binary case can be compared with kCorners
  // bit for bit.
  std::string floatLe, doubleBe;
  for (const Point3D& p : kCorners)
    for (double x : {p.x, p.y, p.z}) {
      floatLe += bytesOf(static_cast<float>(x));
      doubleBe += bytesOf(x, true);
    }
  // In the OBJ case, "f 1 2/1 -2//1" comes after four vertices, so -2 is the third of them and the
  // triangle is 0 1 2; "f 1/1/1 3 4 2" fans into 0 2 3 and 0 3 1. In the binary STL the corner
  // 0.1f is widened to double, so the expected value is cast through float: the double 0.1 has
  // other bits. The element of 9223372036854775807 rows would never finish if its rows were
  // stepped through.
  return {
      {"OFF: comment lines anywhere", "# made by hand\nOFF\n# counts\n4 1 0\n0 0 0\n  # inside\n"
       "1 0 0\n0 1 0\n0 0 1\n# faces\n3 0 1 2\n# end", {}, {{0, 1, 2}}},
      {"OFF: the counts on the keyword's line", "OFF4 1 0\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n3 0 1 2\n",
       {}, {{0, 1, 2}}},
      {"OFF: a polygon is its fan", "OFF\n4 1 0\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n"
       "4 0 1 2 3\n", {}, {{0, 1, 2}, {0, 2, 3}}},
      {"PLY ascii: both type spellings, CR LF and trailing blanks, extra properties and "
       "elements, vertex_index",
       "ply\r\nformat ascii 1.0  \r\ncomment x\r\nobj_info y\r\nelement vertex 4\r\n"
       "property float32 x\r\nproperty uchar red\r\nproperty double y\r\nproperty float z \r\n"
       "property list uint8 float32 extra\r\nelement face 2\r\nproperty int16 flags\r\n"
       "property list uchar uint32 vertex_index\r\nelement edge 1\r\nproperty int a\r\n"
       "property int b\r\nend_header\r\n0 9 0 0 2 1.5 2.5\r\n1 9 0 0 0\r\n0 9 1 0 0\r\n"
       "0 9 0 1 1 7\r\n5 3 0 1 2\r\n0 4 0 1 2 3\r\n0 1\r\n",
       {}, {{0, 1, 2}, {0, 1, 2}, {0, 2, 3}}},
      {"PLY binary little endian: float32 coordinates converted exactly, int8 count, int32 ids",
       "ply\nformat binary_little_endian 1.0\n" + plyVertices +
           "element face 1\nproperty list char int vertex_indices\nend_header\n" + floatLe +
           bytesOf(static_cast<std::int8_t>(3)) + bytesOf(0) + bytesOf(3) + bytesOf(2),
       {}, {{0, 3, 2}}},
      {"PLY binary big endian: float64, ushort count, uint16 ids",
       "ply\nformat binary_big_endian 1.0\nelement vertex 4\nproperty float64 x\n"
       "property float64 y\nproperty float64 z\nelement face 1\n"
       "property list ushort ushort vertex_indices\nend_header\n" + doubleBe +
           bytesOf(static_cast<std::uint16_t>(3), true) +
           bytesOf(static_cast<std::uint16_t>(1), true) +
           bytesOf(static_cast<std::uint16_t>(2), true) +
           bytesOf(static_cast<std::uint16_t>(3), true),
       {}, {{1, 2, 3}}},
      {"PLY: a point cloud has no triangles", "ply\nformat ascii 1.0\n" + plyVertices +
       "end_header\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n", {}, {}},
      {"PLY ascii: an element of no properties holds no bytes, whatever its count",
       "ply\nformat ascii 1.0\n" + plyVertices + "element face 1\n"
       "property list uchar int vertex_indices\nelement junk 9223372036854775807\n"
       "end_header\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n3 0 1 2\n", {}, {{0, 1, 2}}},
      {"PLY binary: an element of no properties before the vertices holds no bytes",
       "ply\nformat binary_little_endian 1.0\nelement junk 1000000000000\n" + plyVertices +
           "end_header\n" + floatLe, {}, {}},
      {"OBJ: w and colours ignored, every reference form, relative ids, other statements",
       "# c\r\nmtllib a.mtl\no \xe9l\xe8ve\nv 0 0 0 1\nv 1 0 0 0.5 0.5 0.5\nvt 0 0\nvn 0 0 1\n"
       "v 0 1 0\nv 0 0 1\ng g\xff\nusemtl m\ns 1\nf 1 2/1 -2//1\nf 1/1/1 3 4 2\n\nl 1 2\n",
       {}, {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}}},
      {"STL ascii: several solids, an empty one, upper case, corners welded in order of first "
       "appearance", "solid a\nfacet normal 0 0 1\nouter loop\nvertex 0 0 1\nvertex 1 0 0\n"
       "vertex 0 1 0\nendloop\nendfacet\nendsolid a\nsolid empty\nendsolid\n"
       "SOLID B\nFACET NORMAL 0 0 0\nOUTER LOOP\nVERTEX 1 0 0\nVERTEX -0 0 0\nVERTEX 0 0 1\n"
       "ENDLOOP\nENDFACET\nENDSOLID B\n",
       {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {-0.0, 0, 0}}, {{0, 1, 2}, {1, 3, 0}}},
      {"STL ascii: a corner at -0 welds with the one at +0, which keeps its bits",
       "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
       "endloop\nendfacet\nfacet normal 0 0 0\nouter loop\nvertex -0 0 -0\nvertex 0 1 0\n"
       "vertex 0 0 1\nendloop\nendfacet\nendsolid s\n",
       {}, {{0, 1, 2}, {0, 2, 3}}},
      {"STL binary whose header begins with solid", binaryStl("solid fooled you", {
           {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0.1f, 0, 0, 0, 0, 0, 0, 1, 0}}),
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {static_cast<float>(0.1), 0, 0}}, {{0, 1, 2}, {3, 0, 2}}},
  };
}

}  // namespace

TEST(MeshFormats, ValidFilesOfEveryFormat) {
  for (const FormatCase& c : formatCases()) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    Mesh expected{c.points.empty() ? kCorners : c.points, c.triangles};
    // The file is called "mesh", without an extension, so the format has to be told from the
    // content. Welding is turned off because many cases leave a corner unused: PLY and OBJ would
    // otherwise lose it. STL corners are merged even so, as the STL cases expect.
    expectSameMesh(readMesh(dir.write("mesh", c.content), MeshWelding::None), expected);
  }
}

// The bundled octahedron written in every format by scripts/mesh_variants.py reads to the same
// mesh; an STL file to the mesh of its welded OFF; quads to their fans.
TEST(MeshFormats, FixturesReadToTheMeshOfTheirOffFile) {
  const Mesh octahedron = readMesh(kExamples + "octahedron.off");
  for (const char* variant : {"ascii.ply", "le.ply", "be.ply", "obj"}) {
    SCOPED_TRACE(variant);
    expectSameMesh(readMesh(kMeshFixtures + "octahedron." + variant), octahedron);
  }
  for (const char* stl : {"ascii.stl", "binary.stl"}) {
    SCOPED_TRACE(stl);
    // An STL file has its own OFF partner, octahedron.ascii.stl.off for example. Vertices of an
    // STL are numbered by first appearance in its facets, which need not be the order in
    // octahedron.off.
    const std::string path = kMeshFixtures + "octahedron." + stl;
    expectSameMesh(readMesh(path), readMesh(path + ".off"));
  }
  const Mesh fan = readMesh(kMeshFixtures + "quads.fan.off");
  for (const char* quads : {"ascii.ply", "le.ply", "obj"}) {
    SCOPED_TRACE(quads);
    expectSameMesh(readMesh(kMeshFixtures + "quads." + quads), fan);
  }
  // The fans keep every side of the six quads and add one diagonal each: 12 + 6 edges.
  EXPECT_EQ(readMeshGraph(kMeshFixtures + "quads.fan.off", 0.1).edgeNum, 18);
}

TEST(MeshFormats, MalformedFilesAreRefusedWithOneLine) {
  const std::string plyHead = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                              "property float y\nproperty float z\n";
  const std::string plyFaces = "element face 1\nproperty list uchar int vertex_indices\n"
                               "end_header\n0 0 0\n1 0 0\n0 1 0\n";
  // Takes plyFaces up to its first vertex, that is, through the line end of end_header, so that
  // binary data can follow directly. The header comes to 169 bytes and three vertices of 12 bytes
  // to 36, which puts the face at byte 205, the offset two of the cases expect. Any change to
  // these header lines moves it.
  const std::string binaryHead = "ply\nformat binary_little_endian 1.0\nelement vertex 3\n"
                                 "property float x\nproperty float y\nproperty float z\n" +
                                 plyFaces.substr(0, plyFaces.find("0 0 0"));
  std::string threeCorners;
  for (float x : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) threeCorners += bytesOf(x);
  const std::string asciiFacet = "facet normal 0 0 0\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                                 "vertex 0 1 0\nendloop\nendfacet\n";
  const MalformedCase cases[] = {
      {"other text is read as OFF, its first line the header", "hello\n",
       "header: expected the vertex count, found the end of the file"},
      {"UTF-16", "\xff\xfev\0 \0""1\0", "UTF-16 text is not read"},
      {"PLY: no format line", "ply\nelement vertex 1\nend_header\n", "header: no format line"},
      {"PLY: unknown encoding", "ply\nformat binary 1.0\n",
       "header line 2: unknown format 'binary'"},
      {"PLY: unknown type", "ply\nformat ascii 1.0\nelement vertex 1\nproperty real x\n",
       "header line 4: unknown property type 'real'"},
      {"PLY: header never ends", "ply\nformat ascii 1.0\n",
       "header line 3: the file ends inside the header"},
      {"PLY: no z", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\n"
       "property float y\nend_header\n0 0\n",
       "header: the vertex element has no scalar property z"},
      {"PLY: no vertex element", "ply\nformat ascii 1.0\nend_header\n",
       "header: there is no vertex element"},
      {"PLY: no vertices", "ply\nformat ascii 1.0\nelement vertex 0\nproperty float x\n"
       "property float y\nproperty float z\nend_header\n", "header: the mesh has no vertices"},
      {"PLY: faces without vertex_indices", plyHead + "element face 1\nproperty int n\n"
       "end_header\n", "header: the face element has no integer list vertex_indices"},
      {"PLY ascii: a word for a coordinate", plyHead + plyFaces.substr(0, plyFaces.find("0 0 0")) +
       "0 0 0\n1 zero 0\n", "vertex 1: expected a finite coordinate, found 'zero'"},
      {"PLY ascii: nan", plyHead + "end_header\n0 0 0\n1 nan 0\n0 1 0\n",
       "vertex 1: a coordinate is not finite"},
      {"PLY ascii: short", plyHead + "end_header\n0 0 0\n1 0",
       "vertex 1: expected a finite coordinate, found the end of the file"},
      {"PLY ascii: id out of range", plyHead + plyFaces + "3 0 1 3\n",
       "face 0: vertex id 3 is outside 0..2"},
      {"PLY ascii: a face of two", plyHead + plyFaces + "2 0 1\n",
       "face 0: the vertex count 2 is below 3"},
      {"PLY ascii: a count beyond its type", plyHead + plyFaces + "256 0 1 2\n",
       "face 0: expected the face's vertex count, found 256, out of its type's range"},
      {"PLY binary: the file ends inside a face", binaryHead + threeCorners + "\x03" + bytesOf(0),
       "face 0 at byte 205: the file ends inside the element"},
      {"PLY binary: negative id", binaryHead + threeCorners + "\x03" + bytesOf(0) + bytesOf(-1) +
       bytesOf(2), "face 0 at byte 205: vertex id -1 is outside 0..2"},
      {"OBJ: index 0", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n",
       "line 4: vertex index 0 refers to no vertex defined before this line (3 are)"},
      {"OBJ: a vertex not yet defined", "# c\nv 0 0 0\nv 1 0 0\nf 1 2 3\nv 0 1 0\n",
       "line 4: vertex index 3 refers to no vertex defined before this line (2 are)"},
      {"OBJ: relative index too far back", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -4 1 2\n",
       "line 4: vertex index -4 refers to no vertex defined before this line (3 are)"},
      {"OBJ: a face of two", "v 0 0 0\nv 1 0 0\nf 1 2\n", "line 3: the vertex count 2 is below 3"},
      {"OBJ: a vertex of two coordinates", "v 0 0\n",
       "line 1: expected a finite coordinate, found the end of the line"},
      {"OBJ: text for a coordinate", "v 0 0 x1\n",
       "line 1: expected a finite coordinate, found 'x1'"},
      {"OBJ: a reference that is no number", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 a/3\n",
       "line 4: expected a vertex reference, found 'a/3'"},
      {"OBJ: a NUL byte", std::string("v 0 0 0\ng a\0b\n", 14),
       "line 2: a NUL byte: the file is not 8-bit text"},
      {"OBJ: no vertices", "o empty\n", "the mesh has no vertices"},
      {"STL ascii: a facet without its loop", "solid s\nfacet normal 0 0 0\nvertex 0 0 0\n",
       "facet 0: expected 'outer', found 'vertex'"},
      {"STL ascii: a word for a coordinate", "solid s\n" + asciiFacet +
       "facet normal 0 0 0\nouter loop\nvertex 0 0 0\nvertex 1 x 0\n",
       "facet 1: expected a finite coordinate, found 'x'"},
      {"STL ascii: the file ends inside a facet", "solid s\nfacet normal 0 0 0\nouter loop\n",
       "facet 0: expected 'vertex', found the end of the file"},
      {"STL ascii: no facets", "solid s\nendsolid s\n", "the mesh has no vertices (no facets)"},
      {"STL binary: a corner that is not finite",
       binaryStl("", {{0, 0, 0, 1, 0, 0, 0, HUGE_VALF, 0}}), "facet 0: a coordinate is not finite"},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.write("mesh", c.content);
    try {
      // Stops at the mesh and builds no graph, so every refusal in this table has to come from the
      // reader itself.
      readMesh(path);
      ADD_FAILURE() << "accepted";
    } catch (const MeshFileError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind(path + ": " + c.message, 0), 0u) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Meshes as exporters write them
// ---------------------------------------------------------------------------------------------

namespace {

// Everything after the counts of a tetrahedron file. The header cases put different first lines in
// front of it and must all end at the same mesh, so a failure points at the header handling.
const std::string kTetrahedronBody =
    std::string(kFourVertices) + "3 0 1 2\n3 0 1 3\n3 0 2 3\n3 1 2 3\n";
const std::vector<Triangle> kTetrahedronFaces = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};

struct ReadCase {
  const char* name;
  std::string content;
  std::vector<Point3D> points;  // empty: the four corners
  std::vector<Triangle> triangles;
};

// An exception becomes a failure under the name of the case, and the loop of the caller goes on to
// the next. By default PLY and OBJ are welded and OFF is not; a case that needs its vertices as
// listed has to pass None.
void expectReadsTo(const ReadCase& c, MeshWelding welding = MeshWelding::ByFormat) {
  SCOPED_TRACE(c.name);
  ScratchDir dir;
  const Mesh expected{c.points.empty() ? kCorners : c.points, c.triangles};
  try {
    expectSameMesh(readMesh(dir.write("mesh", c.content), welding), expected);
  } catch (const MeshFileError& e) {
    ADD_FAILURE() << e.what();
  }
}

// The line `content` is refused with, after "<file>: ".
std::string refusalOf(const std::string& content) {
  ScratchDir dir;
  const std::string path = dir.write("mesh", content);
  try {
    readMesh(path);
    return "(read)";
  } catch (const MeshFileError& e) {
    // Skips the path and the ": " after it, two characters. "(read)" marks an accepted file, so a
    // test can also state that something is read by comparing with it.
    return std::string(e.what()).substr(path.size() + 2);
  }
}

}  // namespace

// Header lines as exporters and the original reading have them: skipped whatever they hold,
// but counts after the keyword are the counts and Geomview's keywords announce vertex extras.
TEST(OffAsWritten, HeaderLinesAndVariants) {
  const std::string counts = "4 4 6\n";
  // Extras must be skipped by line. Read as a plain run of numbers, the NOFF row "0 0 0 0 0 -1"
  // would make 0 0 -1 the second vertex. The keyword alone does not settle it, as COFF here also
  // stands over rows of three numbers. Counts are taken from the first line when numbers follow
  // the keyword: in "OFF 3D mesh 4 4 6" they do not, so the next line supplies them.
  const ReadCase cases[] = {
      {"OpenSCAD: the counts on the keyword's line", "OFF 4 4 6\n" + kTetrahedronBody, {},
       kTetrahedronFaces},
      {"the counts without the edge count, a comment after them",
       "OFF 4 4 # counts\n" + kTetrahedronBody, {}, kTetrahedronFaces},
      {"glued counts", "OFF4 4 6\n" + kTetrahedronBody, {}, kTetrahedronFaces},
      {"lower case keyword", "off\n" + counts + kTetrahedronBody, {}, kTetrahedronFaces},
      {"lower case keyword with counts", "off 4 4 6\n" + kTetrahedronBody, {}, kTetrahedronFaces},
      {"any text", "3D mesh\n" + counts + kTetrahedronBody, {}, kTetrahedronFaces},
      {"any text that begins with the keyword", "OFF 3D mesh 4 4 6\n" + counts + kTetrahedronBody,
       {}, kTetrahedronFaces},
      {"an empty first line", "\n" + counts + kTetrahedronBody, {}, kTetrahedronFaces},
      {"a comment for a first line", "# made by hand\n" + counts + kTetrahedronBody, {},
       kTetrahedronFaces},
      {"blank and comment lines, then the keyword (Geomview)",
       "\n# vertcube\n\nCOFF\n" + counts + kTetrahedronBody, {}, kTetrahedronFaces},
      {"COFF over plain vertices", "COFF\n" + counts + kTetrahedronBody, {}, kTetrahedronFaces},
      {"NOFF: normals after the coordinates (Open3D)",
       "NOFF\n" + counts + "0 0 0 0 0 -1\n1 0 0 1 0 0\n0 1 0 0 1 0\n0 0 1 0 0 1\n3 0 1 2\n3 0 1 3\n"
       "3 0 2 3\n3 1 2 3\n", {}, kTetrahedronFaces},
      {"CNOFF: normals and RGBA colours, counts on the line (MeshLab)",
       "CNOFF 4 4 0\n0 0 0 0 0 -1 255 0 0 255\n1 0 0 1 0 0 0 255 0 255\n0 1 0 0 1 0 0 0 255 "
       "255\n0 0 1 0 0 1 9 9 9 9\n3 0 1 2\n3 0 1 3\n3 0 2 3\n3 1 2 3\n", {}, kTetrahedronFaces},
      {"STCNOFF: texture coordinates too", "STCNOFF\n" + counts +
       "0 0 0 1 1 1 0 0 0.5 0.5 1\n1 0 0 1 1 1 0 0 0.5 0.5 1\n0 1 0 1 1 1 0 0 0.5 0.5 1\n"
       "0 0 1 1 1 1 0 0 0.5 0.5 1\n3 0 1 2\n3 0 1 3\n3 0 2 3\n3 1 2 3\n", {}, kTetrahedronFaces},
      {"comments after the numbers (Geomview)",
       "OFF\n4 4 6 # counts\n0 0 0 # 0\n1 0 0# 1\n0 1 0\n0 0 1\n3 0 1 2 # a face\n3 0 1 3\n"
       "3 0 2 3\n3 1 2 3\n", {}, kTetrahedronFaces},
      {"a face of five ids is its fan", "OFF\n5 1 0\n" + std::string(kFourVertices) +
       "1 1 0\n5 0 1 4 2 3\n", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}},
       {{0, 1, 4}, {0, 4, 2}, {0, 2, 3}}},
  };
  for (const ReadCase& c : cases) expectReadsTo(c);

  const struct {
    const char* name;
    std::string content;
    const char* refusal;
  } refused[] = {
      {"4OFF", "4OFF\n" + counts, "header: the keyword '4OFF' announces vertices of other than "
                                  "three coordinates, which are not read"},
      {"nOFF", "CnOFF\n3\n" + counts, "header: the keyword 'CnOFF' announces vertices of other "
                                      "than three coordinates, which are not read"},
      {"binary OFF", "OFF BINARY\n" + counts, "header: binary OFF ('OFF BINARY') is not read; "
                                              "write the mesh as text"},
      {"an appearance block before the header", "appearance {\n  shading smooth\n}\nOFF\n" + counts,
       "header: a Geomview appearance block stands before the header; it is not read (remove "
       "it, from 'appearance {' to its closing brace)"},
  };
  // The whole line is compared here, not its beginning as in the tables of malformed files, so
  // advice such as "write the mesh as text" is pinned as well.
  for (const auto& c : refused) EXPECT_EQ(refusalOf(c.content), c.refusal) << c.name;
}

// A cube of six quads, as OpenSCAD writes it, reads to the graph of its OBJ: every side of
// every quad an edge, where the first three ids of each would leave one out.
TEST(OffAsWritten, QuadsAreFansLikeThoseOfObj) {
  ScratchDir dir;
  const Mesh obj = readMesh(kMeshFixtures + "quads.obj");
  // The counts go on the keyword's line, the way OpenSCAD writes them. The edge count of 0 is not
  // the true one and has no effect on the result.
  std::string off = "OFF " + std::to_string(obj.points.size()) + " 6 0\n";
  for (const Point3D& p : obj.points)
    off += std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z) + "\n";
  const Mesh fan = readMesh(kMeshFixtures + "quads.fan.off");
  for (size_t q = 0; q < 6; ++q) {  // the fan's pairs of triangles are the quads
    // Undoes the fan: a quad p q r s became (p, q, r) and (p, r, s), so the three ids of the first
    // triangle and the last id of the second give it back in order. This relies on the fixture
    // listing the two halves of each quad next to each other.
    const Triangle& a = fan.triangles[2 * q];
    const Triangle& b = fan.triangles[2 * q + 1];
    off += "4 " + std::to_string(a[0]) + " " + std::to_string(a[1]) + " " + std::to_string(a[2]) +
           " " + std::to_string(b[2]) + "\n";
  }
  const std::string path = dir.write("cube.off", off);
  // to_string writes six decimals, so the match bit for bit holds as long as the fixture's
  // coordinates survive that, as whole numbers and short decimals such as 0.5 do.
  expectSameMesh(readMesh(path), obj);
  EXPECT_EQ(readMeshGraph(path, 0.1).edgeNum, 18);
}

// CR-only line ends read as LF in every text format; a UTF-8 mark before "ply" is skipped; a
// NUL in an OBJ comment is passed over wherever the comment stands.
TEST(MeshFormats, LineEndsAndMarks) {
  const std::string plyHead = "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\n"
                              "property float y\nproperty float z\nelement face 1\n"
                              "property list uchar int vertex_indices\nend_header\n";
  const std::string ply = plyHead + kFourVertices + "3 0 1 2\n";
  const std::string obj = "# c\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nf 1 3 4\n";
  const std::string stl = "solid s\nfacet normal 0 0 0\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                          "vertex 0 1 0\nendloop\nendfacet\nfacet normal 0 0 0\nouter loop\n"
                          "vertex 0 0 0\nvertex 0 1 0\nvertex 0 0 1\nendloop\nendfacet\n"
                          "endsolid s\n";
  const std::string off = "OFF\n4 4 6\n" + kTetrahedronBody;
  // Takes its text by value and changes the copy, so off, obj, stl and ply stay as they are for
  // the other cases.
  const auto crOnly = [](std::string text) {
    std::replace(text.begin(), text.end(), '\n', '\r');
    return text;
  };
  const auto crLf = [](const std::string& text) {
    return std::regex_replace(text, std::regex("\n"), "\r\n");
  };
  const std::vector<Triangle> objFaces = {{0, 1, 2}, {0, 2, 3}};
  // An array and not a pointer, so that sizeof knows the full length. A string made from a pointer
  // would end at the first NUL; the - 1 where it is used drops the terminator added by the
  // compiler.
  static const char kNulComments[] = "v 0 0 0\nv 1 0 0\n# a\0b\nv 0 1 0 # c\0\nv 0 0 1\nf 1 2 3\n"
                                     "f 1 3 4\n";
  const ReadCase cases[] = {
      {"OFF, CR only", crOnly(off), {}, kTetrahedronFaces},
      {"OFF, CR LF", crLf(off), {}, kTetrahedronFaces},
      {"OFF, CR only, counts on the first line", crOnly("OFF 4 4 6\n" + kTetrahedronBody), {},
       kTetrahedronFaces},
      {"OBJ, CR only", crOnly(obj), {}, objFaces},
      {"STL, CR only", crOnly(stl), {}, objFaces},
      {"PLY, CR only", crOnly(ply), {}, {{0, 1, 2}}},
      {"PLY after a UTF-8 mark", "\xef\xbb\xbf" + ply, {}, {{0, 1, 2}}},
      {"PLY after a UTF-8 mark, CR LF", "\xef\xbb\xbf" + crLf(ply), {}, {{0, 1, 2}}},
      {"OBJ: a NUL in a comment before the first statement, among the bytes a binary STL "
       "is told by", std::string("# a\0b\n", 6) + std::string(100, '#') + "\n" + obj, {},
       objFaces},
      {"OBJ: a NUL in comments after statements",
       std::string(kNulComments, sizeof kNulComments - 1), {}, objFaces},
  };
  // Without welding, since the PLY cases have four vertices and a single face over three of them:
  // welded, vertex 3 would be dropped and kCorners would no longer match.
  for (const ReadCase& c : cases) expectReadsTo(c, MeshWelding::None);
  // The point cloud of a CR-only PLY: a face-less file is welded to its distinct positions.
  ScratchDir dir;
  // The header is cut before its face element and closed again with end_header. Its four rows are
  // 0 0 0, 1 0 0, 0 0 0 and -0 0 0; the third and fourth are at the place of the first, which
  // leaves two points.
  EXPECT_EQ(readMesh(dir.write("cloud.ply", crOnly(plyHead.substr(0, plyHead.find("element face")) +
                                                   "end_header\n0 0 0\n1 0 0\n0 0 0\n-0 0 0\n")))
                .points.size(),
            2u);
}

// A binary STL whose size does not match its count says so, whatever its header's text; a
// file of that size with bytes that are not text is not read as OFF.
TEST(MeshFormats, BinaryFilesOfTheWrongSize) {
  const std::string one = binaryStl("", {{0, 0, 0, 1, 0, 0, 0, 1, 0}});
  const std::string two =
      binaryStl("solid x", {{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 1, 0, 0, 0, 1}});
  const std::string tooLong = "the file holds bytes that are not text, so it can only be a binary "
                              "STL, but its size does not match its facet count: the count at "
                              "byte 80, 1 facet, needs 134 bytes, the file has 136";
  EXPECT_EQ(refusalOf(one + std::string(2, '\0')), tooLong);
  // The same bytes with the first five replaced, so the length stays 134 before the two line ends
  // are added. A header that begins like an ASCII STL must not change the answer.
  EXPECT_EQ(refusalOf("solid" + one.substr(5) + "\n\n"), tooLong);
  EXPECT_EQ(refusalOf(two.substr(0, two.size() - 1)),
            "the file holds bytes that are not text, so it can only be a binary STL, but its "
            "size does not match its facet count: the count at byte 80, 2 facets, needs 184 "
            "bytes, the file has 183");
  // An OFF file with a control byte in its header line is refused as no text once it is as
  // long as a binary STL's header and count, and read (the line skipped) when it is shorter.
  const std::string off = "OFF\x01\n4 1 0\n" + std::string(kFourVertices) + "3 0 1 2\n";
  // This file is 43 bytes long, short of the 84 that a binary STL needs for header and count, so
  // the control byte is skipped along with the header line. The next check adds 84 blanks to reach
  // 127 bytes and the same content is refused.
  EXPECT_EQ(refusalOf(off), "(read)");
  // Compares the first 40 characters, the part that gives the reason. What follows depends on the
  // count read at byte 80, which here is made of padding blanks.
  EXPECT_EQ(refusalOf(off + std::string(84, ' ')).substr(0, 40),
            "the file holds bytes that are not text, ");
}

// PLY and OBJ are welded as STL is: equal positions one vertex, unused vertices dropped, the
// rest numbered in the order of first appearance in the file's vertex list; read as listed on
// request, and OFF welded on request. The map gives each file vertex its mesh vertex.
TEST(MeshWelding, PlyAndObjAsStl) {
  const std::string plyHead = "ply\nformat ascii 1.0\nelement vertex 7\nproperty float x\n"
                              "property float y\nproperty float z\nelement face 3\n"
                              "property list uchar int vertex_indices\nend_header\n";
  // Vertex 0 is used by no face; 4 repeats 1 (with -0); 5 repeats 3; 6 repeats 2. The last
  // face is degenerate once welded.
  const std::string vertices = "7 7 7\n0 0 0\n1 0 0\n0 1 0\n-0 0 -0\n0 1 0\n1 0 0\n";
  // Traced through the welding: 1, 2 and 3 become 0, 1 and 2; 4 joins 1, 5 joins 3 and 6 joins 2.
  // The faces 1 2 3, 4 5 6 and 1 4 6 turn into 0 1 2, 0 2 1 and 0 0 1.
  const std::string ply = plyHead + vertices + "3 1 2 3\n3 4 5 6\n3 1 4 6\n";
  std::string obj = "o split\n";
  for (const char* line : {"7 7 7", "0 0 0", "1 0 0", "0 1 0", "-0 0 -0", "0 1 0", "1 0 0"})
    obj += std::string("v ") + line + "\n";
  // The same faces as in the PLY with 1 added to each id, because OBJ counts from 1.
  obj += "f 2 3 4\nf 5 6 7\nf 2 5 7\n";
  // The origin appears with +0 first and with -0 later. expectSameMesh compares bits, so this also
  // states that the first copy is the one kept.
  const std::vector<Point3D> welded = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const std::vector<Triangle> weldedFaces = {{0, 1, 2}, {0, 2, 1}, {0, 0, 1}};
  // Indexed by file vertex; -1 marks one that did not get into the mesh, here the unused 7 7 7 at
  // the front.
  const std::vector<int> weldedMap = {-1, 0, 1, 2, 0, 2, 1};
  ScratchDir dir;
  for (const auto& [name, content] : {std::pair<const char*, std::string>{"ply", ply},
                                      {"obj", obj}}) {
    SCOPED_TRACE(name);
    const std::string path = dir.write(std::string("split.") + name, content);
    std::vector<int> map;
    expectSameMesh(readMesh(path, MeshWelding::ByFormat, &map), Mesh{welded, weldedFaces});
    EXPECT_EQ(map, weldedMap);
    // The map from the read before is passed in again. The comparison with seven entries holds
    // only if the reader replaces the old content and does not append to it. Without welding each
    // vertex maps to itself.
    const Mesh listed = readMesh(path, MeshWelding::None, &map);
    EXPECT_EQ(listed.points.size(), 7u);
    EXPECT_EQ(listed.triangles, (std::vector<Triangle>{{1, 2, 3}, {4, 5, 6}, {1, 4, 6}}));
    EXPECT_EQ(map, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    // The degenerate triangle adds only its one distinct side, which the others have.
    const Graph graph = readMeshGraph(path, 0.1);
    EXPECT_EQ(graph.vertexNum, 3);
    EXPECT_EQ(graph.edgeNum, 3);
    // The degenerate triangle still counts as a face, so faceNum is the number of triangles read,
    // not of those with an area.
    EXPECT_EQ(graph.faceNum, 3);
  }
  // The same shape as an ASCII STL: the same mesh, its corners the file vertices of the map.
  const std::string stl = dir.write(
      "split.stl", "solid s\nfacet normal 0 0 0\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                   "vertex 0 1 0\nendloop\nendfacet\nfacet normal 0 0 0\nouter loop\n"
                   "vertex -0 0 -0\n"
                   "vertex 0 1 0\nvertex 1 0 0\nendloop\nendfacet\nfacet normal 0 0 0\nouter loop\n"
                   "vertex 0 0 0\nvertex 0 0 0\nvertex 1 0 0\nendloop\nendfacet\nendsolid s\n");
  std::vector<int> corners;
  // None makes no difference to the points of an STL: the format has no vertex list to keep, so
  // its corners are merged in any case. The map then has one entry per corner, nine for three
  // facets, in file order.
  expectSameMesh(readMesh(stl, MeshWelding::None, &corners), Mesh{welded, weldedFaces});
  EXPECT_EQ(corners, (std::vector<int>{0, 1, 2, 0, 2, 1, 0, 0, 1}));
  // OFF keeps its copies unless asked to weld them.
  const std::string off =
      dir.write("split.off", "OFF\n7 3 0\n" + vertices + "3 1 2 3\n3 4 5 6\n3 1 4 6\n");
  EXPECT_EQ(readMesh(off).points.size(), 7u);
  std::vector<int> map;
  expectSameMesh(readMesh(off, MeshWelding::All, &map), Mesh{welded, weldedFaces});
  EXPECT_EQ(map, weldedMap);
  // Without faces, the distinct positions: a point cloud.
  const std::string cloud = dir.write("cloud.ply", plyHead.substr(0, plyHead.find("element face")) +
                                                       "end_header\n" + vertices);
  // With no faces there is no vertex to call unused, so 7 7 7 stays and comes first, where the
  // meshes above dropped it. Seven rows give four distinct positions.
  expectSameMesh(readMesh(cloud), Mesh{{{7, 7, 7}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}});
}
