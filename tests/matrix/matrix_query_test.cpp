// varnholt-matrix query: the nearest shapes of a query against the query's row of the matrix,
// the collection index beside the cache (made, grown, refused when damaged), its options.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "matrix_test_support.h"


namespace {

namespace fs = std::filesystem;
using matrix_test::example;
using matrix_test::lines;
using matrix_test::readFile;
using matrix_test::runMatrix;

// The bundled meshes and copies of them scaled along one axis, which changes their diagrams
// a little: a collection whose shapes lie near one another in groups.
std::vector<std::string> collection(const ScratchDir& dir) {
  // Each bundled mesh is followed by its two copies, so the result has 12 paths in groups of
  // three: sphere at 0 to 2, torus at 3 to 5, and so on. The index test takes prefixes of this
  // list and relies on that order.
  std::vector<std::string> meshes;
  for (const char* name : {"sphere", "torus", "bumpy_sphere", "octahedron"}) {
    meshes.push_back(example(std::string(name) + ".off"));
    for (int s = 1; s <= 2; ++s) {
      const std::string path =
          dir.file(std::string(name) + "-stretched" + std::to_string(s) + ".off");
      std::ifstream in(example(std::string(name) + ".off"));
      std::ofstream out(path);
      std::string magic;
      int v = 0, f = 0, e = 0;
      in >> magic >> v >> f >> e;
      // The counts of vertices and faces carry over because only coordinates change; the edge
      // count is written as 0, whatever the source says.
      out << "OFF\n" << v << " " << f << " 0\n";
      // 17 significant digits bring a double back unchanged, so y and z keep their values and the
      // stretch along x is the only change.
      out.precision(17);
      for (int i = 0; i < v; ++i) {
        double x, y, z;
        in >> x >> y >> z;
        // The factor is 1.15 for the first copy and 1.3 for the second.
        out << x * (1.0 + 0.15 * s) << " " << y << " " << z << "\n";
      }
      // The first getline returns what `>>` left of the last vertex's line, and the empty check
      // drops it. The face lines are then copied as they stand, which works because the vertices
      // keep their order and so their indices.
      for (std::string line; std::getline(in, line);)
        if (!line.empty()) out << line << "\n";
      meshes.push_back(path);
    }
  }
  return meshes;
}

// `args` is taken by value and built up in place: the subcommand and `-d 0.2` go to the front, the
// meshes to the end, so a test passes only the options it is about.
std::vector<std::string> queryArgs(const std::vector<std::string>& meshes,
                                   std::vector<std::string> args) {
  args.insert(args.begin(), {"query", "-d", "0.2"});
  args.insert(args.end(), meshes.begin(), meshes.end());
  return args;
}

// The answer lines without the closing line of each query, which counts the searches.
std::vector<std::string> answerLines(const std::string& out) {
  // The CSV header does not start with '#', so it stays as element 0: an answer of three shapes
  // gives four lines, and the shape of rank r is at index r.
  std::vector<std::string> kept;
  for (const std::string& line : lines(out))
    if (line.rfind("#", 0) != 0) kept.push_back(line);
  return kept;
}

// Splits at every comma, with no regard for quotes. The comma added to the line closes the last
// field, so "a,b" gives two fields and "a," gives "a" and an empty one.
std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  for (char c : line + ",") {
    if (c == ',') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  return fields;
}

// The long table's distances and base points of the pairs whose first mesh is the list's first.
std::map<std::string, std::string> firstRow(const std::string& pairsCsv) {
  // Keyed by the second mesh's name. The values stay text, joined as in the file, so that a
  // comparison with them is exact to the last digit.
  std::map<std::string, std::string> row;
  for (const std::string& line : lines(pairsCsv)) {
    const std::vector<std::string> fields = fieldsOf(line);
    if (fields.size() > 4 && fields[0] == "torus")
      row[fields[1]] = fields[2] + "," + fields[3] + "," + fields[4];
  }
  return row;
}

// Checks the search twice: against the same query made with --every-shape, for k of one, some and
// all 12 shapes, and then against the distances and base points that the matrix itself writes.
TEST(MatrixQuery, TheNearestShapesAreTheSmallestOfTheQuerysRow) {
  ScratchDir dir;
  fs::create_directory(dir.file("cache"));
  const std::vector<std::string> meshes = collection(dir);
  const std::string torus = example("torus.off");
  for (const char* k : {"1", "4", "12"}) {
    SCOPED_TRACE(std::string("k ") + k);
    const RunResult nearest = runMatrix(
        queryArgs(meshes, {"-c", dir.file("cache"), "-t", "3", "-q", torus, "--nearest", k}));
    ASSERT_EQ(nearest.exitStatus, 0) << nearest.err;
    const RunResult row = runMatrix(
        queryArgs(meshes, {"-c", dir.file("cache"), "-q", torus, "--nearest", k, "--every-shape"}));
    ASSERT_EQ(row.exitStatus, 0) << row.err;
    // Only the answers must agree. The closing lines may differ, since they count searches, and
    // with --every-shape that count is 12 for each k.
    EXPECT_EQ(answerLines(nearest.out), answerLines(row.out));
    EXPECT_NE(nearest.out.find("# torus: "), std::string::npos) << nearest.out;
    EXPECT_NE(row.out.find("# torus: 12 Varnholt searches of 12 shapes"), std::string::npos);
  }
  // The values are the matrix's, where the query is the first mesh of the list.
  std::vector<std::string> matrixArgs = {"-d", "0.2", "-p", dir.file("pairs.csv"), torus};
  for (const std::string& m : meshes)
    if (m != torus) matrixArgs.push_back(m);
  ASSERT_EQ(runMatrix(matrixArgs).exitStatus, 0);
  const std::map<std::string, std::string> matrixRow = firstRow(readFile(dir.file("pairs.csv")));
  // Runs without `-c`, unlike the queries above, and asks for all 12 shapes so that the whole row
  // can be compared.
  const RunResult all = runMatrix(queryArgs(meshes, {"-q", torus, "--nearest", "12"}));
  ASSERT_EQ(all.exitStatus, 0) << all.err;
  int compared = 0;
  for (const std::string& line : answerLines(all.out)) {
    if (line.rfind("query,", 0) == 0) continue;
    // query,rank,position,shape,lower_bound,distance,query_base_point,shape_base_point
    const std::vector<std::string> f = fieldsOf(line);
    if (f[3] == "torus") continue;
    // Fields 5 to 7 here match fields 2 to 4 of the pairs file. A shape that the matrix row lacks
    // makes `at` throw, which fails the test.
    EXPECT_EQ(matrixRow.at(f[3]), f[5] + "," + f[6] + "," + f[7]) << line;
    ++compared;
  }
  // The 12 shapes less the torus itself; without this count, an answer with no shapes would pass
  // the loop unnoticed.
  EXPECT_EQ(compared, 11);
}

TEST(MatrixQuery, WithinARadiusAndUnderABudget) {
  ScratchDir dir;
  const std::vector<std::string> meshes = collection(dir);
  const std::string sphere = example("sphere.off");
  const RunResult row =
      runMatrix(queryArgs(meshes, {"-q", sphere, "--nearest", "12", "--every-shape"}));
  ASSERT_EQ(row.exitStatus, 0) << row.err;
  // Every shape of the row below its fifth distance (which is left out).
  const std::vector<std::string> rowLines = answerLines(row.out);
  // Index 5 is the fifth shape, as the header is at 0, and field 5 is its distance. The text goes
  // to --within as printed, so both sides use the same number.
  const std::string radius = fieldsOf(rowLines[5])[5];
  // Starts with the header, because the answer it is compared with keeps its own.
  std::vector<std::string> below = {rowLines[0]};
  for (size_t r = 1; r < rowLines.size(); ++r)
    if (std::stod(fieldsOf(rowLines[r])[5]) < std::stod(radius)) below.push_back(rowLines[r]);
  // More than the header and one shape, so the radius has to let at least two shapes through.
  ASSERT_GT(below.size(), 2u);
  const RunResult within = runMatrix(queryArgs(meshes, {"-q", sphere, "--within", radius}));
  ASSERT_EQ(within.exitStatus, 0) << within.err;
  EXPECT_EQ(answerLines(within.out), below);

  const RunResult budget =
      runMatrix(queryArgs(meshes, {"-q", sphere, "--nearest", "3", "--budget", "3", "-t", "1"}));
  ASSERT_EQ(budget.exitStatus, 0) << budget.err;
  // The header and the three shapes asked for: a budget equal to K still gives a full answer.
  EXPECT_EQ(answerLines(budget.out).size(), 4u);
  EXPECT_NE(budget.out.find("3 Varnholt searches"), std::string::npos) << budget.out;
}

// The steps share one cache directory and build on each other: made from 6 shapes, reused, grown
// to 12, asked with 3, then damaged. Their order matters.
TEST(MatrixQuery, TheIndexIsMadeGrownAndRefusedWhenDamaged) {
  ScratchDir dir;
  fs::create_directory(dir.file("cache"));
  std::vector<std::string> meshes = collection(dir);
  const std::string index = dir.file("cache/index-s1-d3fc999999999999a.index");
  // Asks about the first `count` meshes only. The query is the torus throughout, even with 3, when
  // the list holds just the sphere and its copies.
  const auto query = [&](size_t count, const std::string& output) {
    const std::vector<std::string> some(meshes.begin(), meshes.begin() + static_cast<long>(count));
    return runMatrix(queryArgs(some, {"-c", dir.file("cache"), "-q", example("torus.off"),
                                      "--nearest", "2", "-o", output}));
  };
  ASSERT_EQ(query(6, dir.file("six.csv")).exitStatus, 0);
  ASSERT_TRUE(fs::exists(index));
  const std::string six = readFile(index);
  const auto written = fs::last_write_time(index);
  ASSERT_EQ(query(6, dir.file("again.csv")).exitStatus, 0);
  EXPECT_EQ(fs::last_write_time(index), written);  // nothing new: not written again
  EXPECT_EQ(readFile(dir.file("six.csv")), readFile(dir.file("again.csv")));

  ASSERT_EQ(query(12, dir.file("twelve.csv")).exitStatus, 0);
  const std::string twelve = readFile(index);
  EXPECT_GT(twelve.size(), six.size());
  // Fewer shapes again: the entries of the others are kept.
  ASSERT_EQ(query(3, dir.file("three.csv")).exitStatus, 0);
  EXPECT_EQ(readFile(index), twelve);

  std::string damaged = twelve;
  // Flipping one bit always changes the byte and leaves the file's size as it was, so the size
  // cannot give the damage away.
  damaged[damaged.size() / 2] ^= 0x10;
  // The stream is a temporary, closed at the end of this statement, so the damaged bytes are in
  // the file before the next query reads it.
  std::ofstream(index, std::ios::binary) << damaged;
  const std::string earlier = readFile(dir.file("twelve.csv"));
  // Writes to the output of the earlier good run on purpose: the last check shows that a refused
  // query leaves an existing answer untouched.
  const RunResult refused = query(12, dir.file("twelve.csv"));
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.err, "ERROR: " + index +
                             ": is damaged (its checksum does not match); delete it to build the "
                             "index again\n");
  EXPECT_EQ(readFile(dir.file("twelve.csv")), earlier);
}

// Each case is a command line that must end with status 1 and exactly the given message, so
// rewording an error in the program means changing it here too.
TEST(MatrixQuery, RefusesContradictoryRequests) {
  ScratchDir dir;
  const std::vector<std::string> meshes = {example("sphere.off"), example("torus.off")};
  const std::string q = example("octahedron.off");
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--nearest", "2"}, "ERROR: the option '--query' is required but missing\n"},
      {{"-q", q}, "ERROR: give one of --nearest K and --within R\n"},
      {{"-q", q, "--nearest", "2", "--within", "0.1"},
       "ERROR: give one of --nearest K and --within R\n"},
      {{"-q", q, "--within", "0.1", "--budget", "4"}, "ERROR: --budget needs --nearest\n"},
      {{"-q", q, "--nearest", "3", "--budget", "2"},
       "ERROR: --budget needs at least as many searches as --nearest asks shapes\n"},
      {{"-q", q, "--within", "-1"},
       "ERROR: the option '--within' needs a number above 0; found '-1'\n"},
  };
  for (const auto& c : cases) {
    const RunResult run = runMatrix(queryArgs(meshes, c.args));
    EXPECT_EQ(run.exitStatus, 1) << c.error;
    EXPECT_EQ(run.err, c.error);
  }
}

}  // namespace
