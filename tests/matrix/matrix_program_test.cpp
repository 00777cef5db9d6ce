// The varnholt-matrix program: the same bytes with any number of threads, the cache, the
// outputs, and one error line with status 1 before any work.
#include "matrix_test_support.h"
#include "varnholt/cache/numbers.h"
#include "support/examples.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <regex>
#include <set>

namespace {

namespace fs = std::filesystem;
using namespace varnholt;
using matrix_test::example;
using matrix_test::lines;
using matrix_test::readFile;
using matrix_test::readTree;
using matrix_test::runMatrix;

// Both faces are well formed, so the mesh parses and is refused later, for its connectivity.
// Vertices 0 to 2 form one piece and 3 to 5 the other, which makes vertex 3 the first that vertex
// 0 cannot reach, as the expected error line says.
const char* const kTwoTriangles =  // two triangles that share no vertex
    "OFF\n6 2 0\n0 0 0\n1 0 0\n0 1 0\n5 5 5\n6 5 5\n5 6 5\n3 0 1 2\n3 3 4 5\n";

// The bundled meshes and a second copy of the octahedron in another directory, which the
// names tell apart by that directory.
std::vector<std::string> collection(const ScratchDir& dir) {
  // A test may call this several times on one scratch directory, since each full run builds its
  // argument list anew. An existing directory is no error here, and the copy below overwrites;
  // without that option the second call would throw.
  fs::create_directories(dir.file("copy"));
  fs::copy_file(example("octahedron.off"), dir.file("copy/octahedron.off"),
                fs::copy_options::overwrite_existing);
  // The order is part of the contract: tests expect the matrix header in this order, pick meshes
  // by index, and count which shapes fall to which shard. The two octahedra sit at 3 and 4, so
  // their pair is the last row of the long table.
  return {example("sphere.off"), example("torus.off"), example("bumpy_sphere.off"),
          example("octahedron.off"), dir.file("copy/octahedron.off")};
}

// The arguments of a run of the collection at `delta` with every output into dir/<tag>...
std::vector<std::string> allOutputs(const ScratchDir& dir, const std::string& tag,
                                    const std::string& delta, std::vector<std::string> extra) {
  // The options come first, then `extra`, then the meshes. A mesh path passed in `extra` therefore
  // stands in front of the collection and shifts the index of the others.
  std::vector<std::string> args = {"-d", delta, "-o", dir.file(tag + ".csv"),
                                   "-p", dir.file(tag + "-pairs.csv"),
                                   "--heatmap", dir.file(tag + ".svg"),
                                   "--diagrams", dir.file(tag + "-diagrams")};
  args.insert(args.end(), extra.begin(), extra.end());
  const std::vector<std::string> meshes = collection(dir);
  args.insert(args.end(), meshes.begin(), meshes.end());
  return args;
}

// Fixes delta at 0.1, so two runs under different tags differ just by what `extra` changes, and
// their files can be compared byte for byte.
RunResult runAll(const ScratchDir& dir, const std::string& tag, std::vector<std::string> extra) {
  return runMatrix(allOutputs(dir, tag, "0.1", extra));
}

// Takes two tags of earlier runs in the same scratch directory. Files are compared as whole texts,
// and the diagram directories as maps from relative path to bytes, so a file missing on one side
// counts as a difference too. Statistics and MDS files are not compared.
void expectSameOutputs(const ScratchDir& dir, const std::string& a, const std::string& b) {
  for (const char* suffix : {".csv", "-pairs.csv", ".svg"}) {
    SCOPED_TRACE(suffix);
    EXPECT_EQ(readFile(dir.file(a + suffix)), readFile(dir.file(b + suffix)));
  }
  EXPECT_EQ(readTree(dir.file(a + "-diagrams")), readTree(dir.file(b + "-diagrams")));
}

// Three runs vary the thread count while the seed stays the same. A fourth with another seed shows
// that the equality is not there simply because the seed has no effect.
TEST(MatrixProgram, TheSameSeedGivesTheSameBytesWithOneThreadAndWithAll) {
  ScratchDir dir;
  const RunResult one = runAll(dir, "one", {"--threads", "1"});
  const RunResult all = runAll(dir, "all", {});
  // Giving seed 1 in words and expecting the bytes of a run without `--seed` also pins the default
  // seed to 1. The `=` form of `--threads` gets exercised on the way.
  const RunResult three = runAll(dir, "three", {"--threads=3", "--seed", "1"});
  for (const RunResult* run : {&one, &all, &three}) {
    // Fatal, because comparing the outputs of a failed run would only bury the error text printed
    // here.
    ASSERT_EQ(run->exitStatus, 0) << run->err;
    EXPECT_EQ(run->out, "");
    EXPECT_EQ(run->err, "");  // no terminal: no progress line
  }
  expectSameOutputs(dir, "one", "all");
  expectSameOutputs(dir, "one", "three");
  const RunResult other = runAll(dir, "other", {"--seed", "2"});
  ASSERT_EQ(other.exitStatus, 0) << other.err;
  // The long table is the one to compare, as it lists the base points beside the distances.
  EXPECT_NE(readFile(dir.file("one-pairs.csv")), readFile(dir.file("other-pairs.csv")));
}

// The bundled examples at delta 0.1 and the default seed, against the outputs recorded when the
// draws were fixed: a change of the draws, of the content hash that seeds them or of any value
// shows here. tests/python/test_values.py holds the package to the same files.
TEST(MatrixProgram, TheExamplesGiveTheRecordedMatrixPairsAndBasePoints) {
  const std::string golden = kGolden + "examples/";
  // The order matters: the tables follow the order of the list, and a pair's value depends on
  // which mesh comes first. Reordering these names would break the comparison with the recorded
  // tables. With a single octahedron in the list, the shape name needs no directory in front, so
  // its diagrams lie in `diagrams/octahedron`.
  const std::vector<std::string> shapes = {"bumpy_sphere", "octahedron", "sphere", "torus"};
  ScratchDir dir;
  std::vector<std::string> args = {"-d", "0.1", "-o", dir.file("matrix.csv"),
                                   "-p", dir.file("pairs.csv"), "--diagrams", dir.file("diagrams")};
  for (const std::string& shape : shapes) args.push_back(example(shape + ".off"));
  const RunResult run = runMatrix(args);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  for (const char* table : {"matrix.csv", "pairs.csv"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(readFile(dir.file(table)), readFile(golden + table));
  }
  for (const std::string& shape : shapes) {
    SCOPED_TRACE(shape);
    EXPECT_EQ(readFile(dir.file("diagrams/" + shape + "/base_points.csv")),
              readFile(golden + "base_points_" + shape + ".csv"));
  }
}

TEST(MatrixProgram, WritesTheMatrixTheLongTableTheDiagramsAndTheHeatMap) {
  ScratchDir dir;
  const RunResult run = runAll(dir, "m", {"--mds", dir.file("m-mds.svg")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::vector<std::string> matrix = lines(readFile(dir.file("m.csv")));
  // One header line and one row for each of the 5 shapes. Fatal, since the rows are indexed below.
  ASSERT_EQ(matrix.size(), 6u);
  // The header starts with an empty corner cell. Just the two octahedra carry their directory,
  // because their file names are the same.
  EXPECT_EQ(matrix[0], ",sphere,torus,bumpy_sphere,examples/octahedron,copy/octahedron");
  EXPECT_EQ(matrix[4].substr(0, matrix[4].find(',')), "examples/octahedron");

  const std::vector<std::string> pairs = lines(readFile(dir.file("m-pairs.csv")));
  // Five shapes make 5 * 4 / 2 = 10 pairs, plus the header. Row 10 is the last pair, octahedron
  // with its copy; the substring taken from it below ends one character after the second comma,
  // which covers the distance "0".
  ASSERT_EQ(pairs.size(), 11u);
  EXPECT_EQ(pairs[0], "first,second,distance,first_base_point,second_base_point,"
                      "first_base_points,second_base_points,comparisons");
  // Every vertex of the octahedron looks alike: its two draws are at distance 0.
  EXPECT_EQ(pairs[10].substr(0, pairs[10].find(',', pairs[10].find(',') + 1) + 2),
            "examples/octahedron,copy/octahedron,0");
  // The matrix is symmetric and agrees with the long table.
  std::smatch line;
  // Three text fields and five whole numbers, matching the eight columns of the header. The third
  // group captures the distance as text, so it can be compared with the matrix cell without
  // rounding.
  const std::regex pairLine("([^,]+),([^,]+),([^,]+),\\d+,\\d+,\\d+,\\d+,\\d+");
  ASSERT_TRUE(std::regex_match(pairs[1], line, pairLine)) << pairs[1];
  EXPECT_EQ(line[1].str() + "," + line[2].str(), "sphere,torus");
  // "sphere,0," takes up indices 0 to 8, so the search from 9 finds the comma that ends the third
  // cell. What follows that comma is appended from the row itself, which leaves the first three
  // cells as the ones really tested.
  EXPECT_EQ(matrix[1], "sphere,0," + line[3].str() + matrix[1].substr(matrix[1].find(',', 9)));
  // "torus," ends at index 5, so the search from 6 finds the end of the second cell. That cell is
  // torus against sphere, the mirror of the one just checked, and must hold the same text.
  EXPECT_EQ(matrix[2].substr(0, matrix[2].find(',', 6)), "torus," + line[3].str());

  const std::map<std::string, std::string> diagrams = readTree(dir.file("m-diagrams"));
  // The slash in the shape's name becomes a directory level under the diagram directory.
  EXPECT_EQ(diagrams.count("copy/octahedron/base_points.csv"), 1u);
  EXPECT_EQ(diagrams.count("sphere/base00_H0.txt"), 1u);
  EXPECT_EQ(diagrams.count("sphere/base00_H1.txt"), 1u);

  const std::string mds = readFile(dir.file("m-mds.svg"));
  for (const char* name : {">sphere</text>", ">copy/octahedron</text>", "Classical MDS"})
    EXPECT_NE(mds.find(name), std::string::npos) << name;
  const std::string svg = readFile(dir.file("m.svg"));
  // `rfind` with position 0 can match at the very start and nowhere else, so this is a prefix test
  // that does not scan the whole text.
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find(">copy/octahedron</text>"), std::string::npos);
  // The closing tag has 6 characters and the newline is the seventh. A file cut short would not
  // end this way.
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

// The names of the files that differ between two trees, for a short failure message.
std::string differences(const std::map<std::string, std::string>& a,
                        const std::map<std::string, std::string>& b) {
  // Equal trees give the empty string, which is what the callers expect. For a = {x:1, y:2} and b
  // = {x:1, y:3, z:4} the result is " y z".
  std::string names;
  for (const auto& [name, bytes] : a)
    if (!b.count(name) || b.at(name) != bytes) names += " " + name;
  // Names in both trees with different bytes were already added by the first loop, so here just
  // the names missing from `a` are added and none appears twice.
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) names += " " + name;
  return names;
}

// The files under `dir` without the temporaries a killed writer leaves.
std::map<std::string, std::string> outputTree(const ScratchDir& dir) {
  // The marker is searched in the whole relative path, so files inside a temporary directory are
  // dropped as well as temporary files.
  std::map<std::string, std::string> files = readTree(dir.path());
  // The loop header has no increment: `erase` returns the iterator after the removed entry, and
  // stepping once more would skip an entry.
  for (auto f = files.begin(); f != files.end();)
    f = f->first.find(".tmp-") != std::string::npos ? files.erase(f) : std::next(f);
  return files;
}

// One good run sets the reference tree. Then two killed runs and three refused ones aim at the
// same output names, and after each the tree must still match the reference.
TEST(MatrixProgram, ARefusedFailedOrKilledRunLeavesTheEarlierOutputsByteForByte) {
  ScratchDir dir;
  // Written before the reference tree is read, so the file belongs to both sides of each later
  // comparison.
  dir.write("bad.off", "OFF\nx 1 0\n");
  fs::create_directory(dir.file("cache"));
  const RunResult first = runAll(dir, "m", {"--partial", dir.file("m.part")});
  ASSERT_EQ(first.exitStatus, 0) << first.err;
  // Holds the bytes of all files in the scratch directory, among them the partial table, which the
  // slow runs below also name as an output.
  const std::map<std::string, std::string> before = readTree(dir.path());
  // Guards against a trivial pass: if the first run had left an empty matrix, an emptied file
  // later would look unchanged.
  ASSERT_GT(before.at("m.csv").size(), 0u);

  // At delta 0.02 the run takes seconds: the signal comes while shapes are prepared.
  const std::vector<std::string> slow =
      allOutputs(dir, "m", "0.02", {"-t", "2", "--partial", dir.file("m.part")});
  // SIGTERM has to come first. It can be handled, so after it no temporaries may be left, and the
  // full tree is compared. SIGKILL cannot be caught and may leave some; run first, its leftovers
  // would fail the strict check made for SIGTERM.
  for (int signal : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal);
    // Expecting the signal's own number back shows that the run was cut off by it. A run that had
    // finished within the 400 ms would prove nothing about the outputs.
    EXPECT_EQ(matrix_test::runMatrixKilled(slow, std::chrono::milliseconds(400), signal), signal);
    EXPECT_EQ(differences(outputTree(dir), before), "");
    if (signal == SIGTERM) {
      EXPECT_EQ(differences(readTree(dir.path()), before), "") << "temporaries left";
    }
  }
  // The middle case puts the malformed mesh ahead of the collection. The merge case names the
  // existing matrix and long table as its outputs but is given a mesh where a partial table
  // belongs.
  const std::vector<std::vector<std::string>> refused = {
      allOutputs(dir, "m", "0.1", {"--heatmap", dir.file("nodir/h.svg")}),
      allOutputs(dir, "m", "0.1", {dir.file("bad.off")}),
      {"merge", "-o", dir.file("m.csv"), "-p", dir.file("m-pairs.csv"), dir.file("bad.off")}};
  for (const std::vector<std::string>& args : refused) {
    const RunResult run = runMatrix(args);
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    // Uses the tree without temporaries, because those of the run ended by SIGKILL may still lie
    // in the directory.
    EXPECT_EQ(differences(outputTree(dir), before), "") << run.err;
  }
}

// The distance column of a long table, by line.
std::vector<std::string> distancesOf(const std::string& pairTable) {
  // Keeps the distances as text, so that comparing two lists compares each printed digit. Shape
  // names must not contain commas, as the fields are found by counting them.
  std::vector<std::string> distances;
  const std::vector<std::string> rows = lines(pairTable);
  // Starts at 1 to pass over the header; a table with just a header gives an empty list.
  for (size_t r = 1; r < rows.size(); ++r) {
    // Index of the second comma. For "sphere,torus,0.25,3,..." the commas are at 6, 12 and 17, so
    // the field starts at 13 and is 17 - 12 - 1 = 4 characters long: "0.25".
    const size_t second = rows[r].find(',', rows[r].find(',') + 1);
    distances.push_back(rows[r].substr(second + 1, rows[r].find(',', second + 1) - second - 1));
  }
  return distances;
}

// A run with seed 5 and three repeats must equal three separate runs with seeds 5, 6 and 7. The
// single runs supply both the expected rows and the numbers from which the statistics are worked
// out again here.
TEST(MatrixProgram, RepeatsGiveTheStatisticsOfSingleRunsWithTheDerivedSeeds) {
  ScratchDir dir;
  const RunResult repeated = runAll(dir, "r", {"--seed", "5", "--repeats", "3"});
  ASSERT_EQ(repeated.exitStatus, 0) << repeated.err;
  std::vector<std::vector<std::string>> single;
  // Draw d of the repeated run uses seed 5 + d, so `single[d]` lines up with draw d and
  // `single[d][p]` is the distance of pair p in that draw.
  for (const char* seed : {"5", "6", "7"}) {
    const RunResult run = runAll(dir, std::string("s") + seed, {"--seed", seed});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    single.push_back(distancesOf(readFile(dir.file(std::string("s") + seed + "-pairs.csv"))));
  }
  // The matrix, heat map and diagrams are the first draw's.
  for (const char* suffix : {".csv", ".svg"})
    EXPECT_EQ(readFile(dir.file(std::string("r") + suffix)),
              readFile(dir.file(std::string("s5") + suffix)));
  // Seed 5 is draw 0, so the diagrams too must be those of the single run with the base seed.
  EXPECT_EQ(readTree(dir.file("r-diagrams")), readTree(dir.file("s5-diagrams")));

  // The long table holds every draw, in draw order, with its seed.
  const std::vector<std::string> table = lines(readFile(dir.file("r-pairs.csv")));
  const std::vector<std::string> firstDraw = lines(readFile(dir.file("s5-pairs.csv")));
  // The collection gives 10 pairs, so the table of three draws has 3 * 10 + 1 = 31 lines. The size
  // is checked fatally before the rows are indexed.
  const size_t pairs = firstDraw.size() - 1;
  ASSERT_EQ(table.size(), 3 * pairs + 1);
  EXPECT_EQ(table[0], firstDraw[0] + ",seed");
  // Row 1 + d * pairs + p is pair p of draw d. With 10 pairs, row 11 is the first pair of draw 1
  // and must end in ",6".
  for (size_t d = 0; d < 3; ++d) {
    const std::vector<std::string> draw =
        lines(readFile(dir.file("s" + std::to_string(5 + d) + "-pairs.csv")));
    for (size_t p = 0; p < pairs; ++p)
      EXPECT_EQ(table[1 + d * pairs + p], draw[1 + p] + "," + std::to_string(5 + d));
  }

  // The statistics, beside the matrix: mean, min, max and sample deviation of the three.
  const std::vector<std::string> stats = lines(readFile(dir.file("r-stats.csv")));
  // One row per pair, not per draw, plus the header.
  ASSERT_EQ(stats.size(), pairs + 1);
  EXPECT_EQ(stats[0], "first,second,draws,mean,min,max,sd");
  for (size_t p = 0; p < pairs; ++p) {
    SCOPED_TRACE(firstDraw[1 + p]);
    double x[3];
    // Parses the printed distances back to numbers. This works for an exact comparison because the
    // statistics below are compared as text after `formatExact`.
    for (size_t d = 0; d < 3; ++d) ASSERT_TRUE(parseExact(single[d][p], x[d]));
    // Floating-point sums depend on the order of the terms, and the result is compared digit for
    // digit. Adding them in another order could change the last digit and fail the test.
    const double mean = (x[0] + x[1] + x[2]) / 3.0;
    // Divides by n - 1 = 2, not by 3. Distances 1, 2 and 3 would have mean 2, squared deviations
    // summing to 2, and a deviation of sqrt(2 / 2) = 1.
    const double sd = std::sqrt(((x[0] - mean) * (x[0] - mean) + (x[1] - mean) * (x[1] - mean) +
                                 (x[2] - mean) * (x[2] - mean)) / 2.0);
    // Everything before the second comma, that is, both shape names as the long table writes them.
    const std::string names = firstDraw[1 + p].substr(
        0, firstDraw[1 + p].find(',', firstDraw[1 + p].find(',') + 1));
    EXPECT_EQ(stats[1 + p], names + ",3," + formatExact(mean) + "," +
                                formatExact(std::min({x[0], x[1], x[2]})) + "," +
                                formatExact(std::max({x[0], x[1], x[2]})) + "," +
                                formatExact(sd));
  }
}

// One process computes the whole collection, three shards compute a share each into a partial
// table, and the merge of the three must give the same matrix, long table and statistics.
TEST(MatrixProgram, ShardsOfSeveralDrawsMergeToTheSingleProcessTables) {
  ScratchDir dir;
  const std::vector<std::string> meshes = collection(dir);
  // No `--stats` is given, yet a statistics file is compared below: with several draws it is
  // written beside the matrix, here as `one-stats.csv`.
  std::vector<std::string> single = {"-d", "0.1", "--repeats", "2", "-o", dir.file("one.csv"),
                                     "-p", dir.file("one-pairs.csv")};
  single.insert(single.end(), meshes.begin(), meshes.end());
  ASSERT_EQ(runMatrix(single).exitStatus, 0);
  std::vector<std::string> merge = {"merge", "-o", dir.file("merged.csv"), "-p",
                                    dir.file("merged-pairs.csv")};
  // The first character of the shard names its file, so "2/3" writes `part2`.
  for (const char* shard : {"1/3", "2/3", "3/3"}) {
    const std::string part = dir.file(std::string("part") + shard[0]);
    // Delta, repeats and mesh order repeat those of the single run. A shard is given no `-o`,
    // since it holds part of the pairs and is refused when asked for a matrix.
    std::vector<std::string> args = {"-d", "0.1", "--repeats", "2", "--shard", shard,
                                     "--partial", part};
    args.insert(args.end(), meshes.begin(), meshes.end());
    const RunResult run = runMatrix(args);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    merge.push_back(part);
  }
  const RunResult merged = runMatrix(merge);
  ASSERT_EQ(merged.exitStatus, 0) << merged.err;
  for (const char* suffix : {".csv", "-pairs.csv", "-stats.csv"})
    EXPECT_EQ(readFile(dir.file(std::string("merged") + suffix)),
              readFile(dir.file(std::string("one") + suffix)))
        << suffix;
}

TEST(MatrixProgram, APreparedCacheGivesTheSameBytesAndIsNotWrittenAgain) {
  ScratchDir dir;
  // The program does not create a missing cache directory but refuses it, so the directory is made
  // first.
  fs::create_directory(dir.file("cache"));
  const RunResult plain = runAll(dir, "plain", {});
  const RunResult filling = runAll(dir, "filling", {"--cache", dir.file("cache")});
  ASSERT_EQ(filling.exitStatus, 0) << filling.err;
  // Every shape's preparation and every pair's result; the two octahedra are one content, so
  // one preparation, and a pair with either is one result: 4 preparations, 7 results.
  EXPECT_EQ(matrix_test::filesEndingIn(dir.file("cache"), ".prep").size(), 4u);
  // The 5 shapes make 10 pairs. Sphere, torus and bumpy sphere give 3 results among themselves;
  // each of them with either octahedron gives 3 more, shared by 6 pairs; the octahedron with its
  // copy is the last. That is 3 + 3 + 1 = 7.
  EXPECT_EQ(matrix_test::filesEndingIn(dir.file("cache"), ".pair").size(), 7u);
  const std::map<std::string, std::string> written = readTree(dir.file("cache"));
  // Looks at the cache anew on each call and joins both kinds of file into one map from name to
  // stamp. The two suffixes differ, so no name is lost in the merge.
  const auto stamps = [&] {
    auto all = matrix_test::filesEndingIn(dir.file("cache"), ".prep");
    all.merge(matrix_test::filesEndingIn(dir.file("cache"), ".pair"));
    return all;
  };
  const auto before = stamps();

  // Another thread count than the filling run, to show that cached results do not depend on how
  // many threads read or wrote them.
  const RunResult reusing = runAll(dir, "reusing", {"--cache", dir.file("cache"), "-t", "2"});
  ASSERT_EQ(reusing.exitStatus, 0) << reusing.err;
  expectSameOutputs(dir, "plain", "filling");
  expectSameOutputs(dir, "plain", "reusing");
  // Equal stamps rule out a rewrite with identical bytes, which the comparison of contents that
  // follows could not notice.
  EXPECT_EQ(stamps(), before);
  EXPECT_EQ(readTree(dir.file("cache")), written);
}

TEST(MatrixProgram, AMeshAddedToACachedCollectionSearchesOnlyItsNewPairs) {
  ScratchDir dir;
  fs::create_directory(dir.file("cache"));
  const std::vector<std::string> meshes = {example("sphere.off"), example("torus.off"),
                                           example("bumpy_sphere.off"), example("octahedron.off")};
  // Runs the first `count` meshes of the list. `cache` is either the cache option with its
  // directory or empty, which lets the same helper produce the uncached reference.
  const auto run = [&](const std::string& tag, size_t count,
                       const std::vector<std::string>& cache) {
    std::vector<std::string> args = {"-d", "0.1", "-o", dir.file(tag + ".csv"), "-p",
                                     dir.file(tag + "-pairs.csv")};
    args.insert(args.end(), cache.begin(), cache.end());
    args.insert(args.end(), meshes.begin(), meshes.begin() + static_cast<long>(count));
    return runMatrix(args);
  };
  ASSERT_EQ(run("three", 3, {"-c", dir.file("cache")}).exitStatus, 0);
  const auto pairsBefore = matrix_test::filesEndingIn(dir.file("cache"), ".pair");
  ASSERT_EQ(pairsBefore.size(), 3u);

  // The octahedron is added at the end, so the three earlier pairs keep their meshes and the order
  // within each pair, and their cached results still apply.
  const RunResult grown = run("grown", 4, {"-c", dir.file("cache")});
  ASSERT_EQ(grown.exitStatus, 0) << grown.err;
  const auto pairsAfter = matrix_test::filesEndingIn(dir.file("cache"), ".pair");
  // The 3 new pairs written; the 3 old ones read, none written again.
  EXPECT_EQ(pairsAfter.size(), 6u);
  // `at` throws if an old file has disappeared, so a deleted result fails the test as surely as a
  // rewritten one.
  for (const auto& [name, stamp] : pairsBefore) EXPECT_EQ(pairsAfter.at(name), stamp) << name;
  // Computed without a cache, this run shows that mixing stored and new results gives the tables
  // of a full computation.
  ASSERT_EQ(run("fresh", 4, {}).exitStatus, 0);
  for (const char* suffix : {".csv", "-pairs.csv"})
    EXPECT_EQ(readFile(dir.file(std::string("grown") + suffix)),
              readFile(dir.file(std::string("fresh") + suffix)));
}

// A pair's value depends on its two meshes and which comes first, not on the rest of the list:
// a mesh put in front of the others changes none of their values, and reversing the list gives
// each pair the value of the two meshes run in the reversed order.
TEST(MatrixProgram, APairsValueDependsOnlyOnItsTwoMeshesAndTheirOrder) {
  ScratchDir dir;
  const std::vector<std::string> meshes = {example("sphere.off"), example("torus.off"),
                                           example("bumpy_sphere.off")};
  const auto run = [&](const std::string& tag, const std::vector<std::string>& list) {
    std::vector<std::string> args = {"-d", "0.1", "-p", dir.file(tag)};
    args.insert(args.end(), list.begin(), list.end());
    // A non-fatal check, because the fatal macros return without a value and do not compile in a
    // lambda that returns one.
    EXPECT_EQ(runMatrix(args).exitStatus, 0) << tag;
    return distancesOf(readFile(dir.file(tag)));  // in row order
  };
  const std::vector<std::string> alone = run("alone", meshes);
  std::vector<std::string> prepended = {example("octahedron.off")};
  prepended.insert(prepended.end(), meshes.begin(), meshes.end());
  const std::vector<std::string> withOne = run("with", prepended);
  // Row order: (o,s) (o,t) (o,b) (s,t) (s,b) (t,b); the last three are those of `alone`.
  ASSERT_EQ(withOne.size(), 6u);
  // Skips the three rows that pair the octahedron with the others. The rest must equal the earlier
  // list in value and in order.
  EXPECT_EQ(std::vector<std::string>(withOne.begin() + 3, withOne.end()), alone);

  const std::vector<std::string> reversed =
      run("reversed", {meshes[2], meshes[1], meshes[0]});  // (b,t) (b,s) (t,s)
  // The expected value comes from a run of just these two meshes in the same reversed order.
  // Nothing is claimed about how it relates to the value of the pair in its original order.
  EXPECT_EQ(reversed[0], run("bt", {meshes[2], meshes[1]})[0]);
  EXPECT_EQ(reversed[1], run("bs", {meshes[2], meshes[0]})[0]);
  EXPECT_EQ(reversed[2], run("ts", {meshes[1], meshes[0]})[0]);
}

// Copies of the program and of the collection's meshes where an unprivileged user reaches them:
// the checkout and its build may lie in a folder that only root may enter (/root), so they go
// to a scratch folder under the system's temporary directory.
struct ReachableCopies {
  ReachableCopies() : dir(fs::temp_directory_path().string()) {
    // The scratch folder belongs to the user running the tests. Opening it to all lets the
    // unprivileged run enter it and create its outputs there.
    fs::permissions(dir.path(), fs::perms::all);
    // The copy keeps the file's mode, so it can be executed.
    fs::copy_file(VARNHOLT_MATRIX_BINARY, program);
    fs::create_directories(dir.file("copy"));
    for (const char* name : {"sphere.off", "torus.off", "bumpy_sphere.off", "octahedron.off"})
      meshes.push_back(copied(example(name), name));
    meshes.push_back(copied(example("octahedron.off"), "copy/octahedron.off"));
  }
  // Throws if the name already exists in the folder, as no overwrite option is given; use each
  // name once per object. The returned path can go straight into an argument list.
  std::string copied(const std::string& from, const std::string& name) const {
    fs::copy_file(from, dir.file(name));
    return dir.file(name);
  }
  // The collection's run with every output into dir/<tag>..., then `extra` meshes.
  std::vector<std::string> allOutputs(const std::string& tag, const std::string& cache,
                                      const std::vector<std::string>& extra = {}) const {
    // Unlike the free function of the same name, this one passes a cache and puts `extra` after
    // the meshes, so the collection keeps its indices.
    std::vector<std::string> args = {"-d",         "0.1",
                                     "-o",         dir.file(tag + ".csv"),
                                     "-p",         dir.file(tag + "-pairs.csv"),
                                     "--heatmap",  dir.file(tag + ".svg"),
                                     "--diagrams", dir.file(tag + "-diagrams"),
                                     "--cache",    cache};
    args.insert(args.end(), meshes.begin(), meshes.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  // A run as an unprivileged user, for whom file modes hold (root passes them by).
  RunResult runUnprivileged(const std::vector<std::string>& args) const {
    std::vector<std::string> command;
    // Root is not held back by file modes, so a test run by root has to change its user first.
    // Clearing the supplementary groups matters too, since one of them could still grant access.
    // Any other user already meets the modes as they are, and the prefix stays empty.
    if (geteuid() == 0) command = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    command.push_back(program);
    command.insert(command.end(), args.begin(), args.end());
    // `env` runs its first argument as the command, so one call serves both cases, whether that is
    // `setpriv` or the program itself.
    return runCommand("env", command);
  }

  // Must stay declared before `program`: members are initialised in the order of their
  // declaration, and the path of the program is built from this folder.
  ScratchDir dir;
  std::string program = dir.file("varnholt-matrix");
  std::vector<std::string> meshes;
};

// Mode 0555. Read lets a user list the directory and execute lets them open files in it by name;
// without write no file can be created or removed there.
const fs::perms kReadOnlyDirectory = fs::perms::owner_read | fs::perms::owner_exec |
                                     fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec;

TEST(MatrixProgram, AReadOnlyCacheServesThePreparationsItHolds) {
  const ReachableCopies copies;
  const ScratchDir& dir = copies.dir;
  const std::string cache = dir.file("cache");
  fs::create_directory(cache);
  // The cache is filled while it is still writable, and the modes are changed afterwards. Done the
  // other way round, a non-root user could not fill it.
  ASSERT_EQ(runCommand(copies.program, copies.allOutputs("filling", cache)).exitStatus, 0);
  fs::permissions(cache, kReadOnlyDirectory);
  // The outputs go under another tag into the open scratch folder, so the cache is the one place
  // where writing is denied.
  const RunResult reading = copies.runUnprivileged(copies.allOutputs("reading", cache));
  ASSERT_EQ(reading.exitStatus, 0) << reading.err;
  expectSameOutputs(dir, "filling", "reading");

  // A sixth shape that the filling run did not see. The other five are served from the cache, so
  // the refusal has to name this mesh.
  const std::string hexagon = copies.copied(example("../tests/windows/hexagon.off"), "hexagon.off");
  const RunResult refused = copies.runUnprivileged(copies.allOutputs("more", cache, {hexagon}));
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_TRUE(std::regex_match(refused.err, std::regex("ERROR: cannot create files in the cache "
                                                       "directory \"\\S*cache\" \\(Permission "
                                                       "denied\\), and it does not hold the "
                                                       "preparation of \\S*hexagon.off\n")))
      << refused.err;
}

// A cache directory behind a folder the user may not enter is named with that cause, not as
// missing.
TEST(MatrixProgram, ACacheDirectoryThatCannotBeLookedUpIsRefusedWithTheCause) {
  const ReachableCopies copies;
  const std::string cache = copies.dir.file("locked/cache");
  // Both levels are made before the outer one is closed, as nothing could be created inside it
  // afterwards by an ordinary user.
  fs::create_directories(cache);
  fs::permissions(copies.dir.file("locked"), fs::perms::none);
  const RunResult refused = copies.runUnprivileged(copies.allOutputs("locked", cache));
  fs::permissions(copies.dir.file("locked"), fs::perms::owner_all);  // for the removal
  EXPECT_EQ(refused.exitStatus, 1);
  // Compared as plain text, not as a pattern, so the path in the message must be exactly the one
  // passed to `--cache`.
  EXPECT_EQ(refused.err,
            "ERROR: cannot look up the cache directory \"" + cache + "\": Permission denied\n");
}

// Every directory a run writes: the cache, the outputs' directories, the diagram directory.
TEST(MatrixProgram, TemporariesAKilledWriterLeftAreRemovedWhenStale) {
  ScratchDir dir;
  fs::create_directory(dir.file("cache"));
  // The directory of the sphere exists beforehand and that of the torus does not, so the clean-up
  // is tested beside a target that is replaced and beside one that is new.
  fs::create_directories(dir.file("m-diagrams/sphere"));
  const std::string ended = std::to_string(matrix_test::endedProcessId());
  // The test's own process stands for a running writer, as it is bound to be alive while the
  // program under test looks.
  const std::string running = std::to_string(getpid());
  // A planted leftover, file or directory, with `stale` telling whether the run is expected to
  // remove it.
  struct Left {
    std::string path;
    bool stale;
  };
  std::vector<Left> left;
  for (const char* place : {"cache/0123.prep", "m.csv", "m-diagrams/sphere", "m-diagrams/torus"}) {
    const std::string target = dir.file(place);
    // A temporary's name is its target's name, then ".tmp-", the writer's process id and a number.
    left.push_back({target + ".tmp-" + ended + "-7", true});
    left.push_back({target + ".tmp-" + running + "-7", false});  // its writer still runs
  }
  for (const Left& file : left) {
    if (file.path.find("m-diagrams/") != std::string::npos) {
      fs::create_directory(file.path);
      // `write` is given a path relative to the scratch directory, while the list holds full paths
      // for the later checks.
      dir.write(fs::relative(file.path, dir.path()).string() + "/base0_H0.txt", "0 1\n");
    } else {
      dir.write(fs::relative(file.path, dir.path()).string(), "half");
    }
    // Must come after the writing: creating a file inside a directory renews that directory's
    // modification time, and the leftover would look new again.
    matrix_test::makeOld(file.path, std::chrono::hours(2));
  }
  const std::string fresh = dir.write("m-pairs.csv.tmp-" + ended + "-8", "half");
  // What follows ".tmp-" is not a process id and a number, so the file is not one of the program's
  // temporaries and has to stay.
  const std::string foreign = dir.write("cache/notes.tmp-mine", "keep");
  ASSERT_EQ(runAll(dir, "m", {"--cache", dir.file("cache")}).exitStatus, 0);
  for (const Left& file : left) EXPECT_EQ(fs::exists(file.path), !file.stale) << file.path;
  EXPECT_TRUE(fs::exists(fresh));  // a writer on another machine may still be at work on it
  EXPECT_TRUE(fs::exists(foreign));
}

TEST(MatrixProgram, ACacheFileOfAnotherShapeIsRefusedNotUsed) {
  ScratchDir dir;
  fs::create_directory(dir.file("cache"));
  ASSERT_EQ(runAll(dir, "filling", {"--cache", dir.file("cache")}).exitStatus, 0);
  std::vector<fs::path> files;
  for (const auto& [name, stamp] : matrix_test::filesEndingIn(dir.file("cache"), ".prep"))
    files.push_back(dir.file("cache/" + name));
  // Sorting fixes which file is overwritten, and thus which path the error line must name.
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 2u);
  // The second file is now a well-formed preparation under the wrong name, so a check of the
  // format alone would accept it. The content it records has to be compared with the mesh.
  fs::copy_file(files[0], files[1], fs::copy_options::overwrite_existing);

  const RunResult run = runAll(dir, "stale", {"--cache", dir.file("cache")});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(std::regex_match(run.err, std::regex("ERROR: " + files[1].string() +
                                                   ": holds the preparation of mesh content "
                                                   "[^\n]*; delete it to prepare the shape "
                                                   "again\n")))
      << run.err;
  // The refusal comes before any matrix text reaches the output.
  EXPECT_EQ(readFile(dir.file("stale.csv")), "");
}

TEST(MatrixProgram, PrepareOnlyFillsTheCacheOfItsShareOfTheShapes) {
  ScratchDir dir;
  const auto prepare = [&](const std::string& shard) {
    // Each shard gets its own cache, named by the first character of "1/2" or "2/2". In a shared
    // one the two shares could not be told apart.
    const std::string cache = dir.file("cache" + shard.substr(0, 1));
    fs::create_directory(cache);
    std::vector<std::string> args = {"-d", "0.1", "--prepare-only", "--shard", shard,
                                     "--cache", cache};
    for (const std::string& mesh : collection(dir)) args.push_back(mesh);
    const RunResult run = runMatrix(args);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return matrix_test::filesEndingIn(cache, ".prep");
  };
  // Shard 1 prepares shapes 0, 2 and 4 (sphere, bumpy sphere, the octahedron's copy), shard 2
  // shapes 1 and 3 (torus, octahedron): the octahedron's content is one preparation in both.
  const auto first = prepare("1/2"), second = prepare("2/2");
  EXPECT_EQ(first.size(), 3u);
  EXPECT_EQ(second.size(), 2u);
  int shared = 0;
  // The names can be compared across the two caches because equal content gets an equal file name.
  // `count` is 0 or 1 for each, so the sum is the number of names in both: 3 + 2 files, 4 of them
  // distinct.
  for (const auto& [name, stamp] : second) shared += static_cast<int>(first.count(name));
  EXPECT_EQ(shared, 1);
}

TEST(MatrixProgram, HelpNamesTheOptionsAndTheThreadSetting) {
  const RunResult run = runMatrix({"--help"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out.rfind("Usage: varnholt-matrix [options] MESH...\n", 0), 0u);
  for (const char* option : {"--delta", "--seed", "--threads", "--cache", "--matrix", "--pairs",
                             "--heatmap", "--diagrams", "--partial", "--shard", "--prepare-only",
                             "--repeats", "--stats", "--mds",
                             "VARNHOLT_THREADS", "(default 1)"})
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  // The subcommand has no help text of its own; both calls must print the same.
  EXPECT_EQ(runMatrix({"merge", "--help"}).out, run.out);
}

// Words may name scratch files: {bad} a malformed mesh, {apart} a mesh in two pieces,
// {out} a writable output, {nodir} a path in a missing directory, {mesh} a good mesh.
struct ErrorCase {
  // Shown in the failure trace to tell which case failed.
  const char* name;
  // The arguments as written on a command line, with placeholders that are replaced once the case
  // has its scratch directory.
  std::vector<std::string> args;
  const char* pattern;  // the whole of standard error (std::regex, ECMAScript)
};

std::string substitute(const std::string& word, const ScratchDir& dir) {
  // The closing brace keeps "{mesh}" from matching inside "{mesh2}", so the order of the entries
  // does not matter.
  const std::pair<const char*, std::string> names[] = {
      {"{bad}", dir.file("bad.off")}, {"{apart}", dir.file("apart.off")},
      {"{out}", dir.file("out.csv")}, {"{nodir}", dir.file("missing/out.csv")},
      {"{mesh}", example("sphere.off")}, {"{mesh2}", example("octahedron.off")},
      {"{dir}", dir.path()}};
  std::string result = word;
  // Each placeholder is replaced until none is left, searching from the start each time. A path
  // that contained its own placeholder would make this loop endless. Words without a placeholder
  // come back unchanged.
  for (const auto& [placeholder, path] : names)
    for (size_t at; (at = result.find(placeholder)) != std::string::npos;)
      result.replace(at, std::string(placeholder).size(), path);
  return result;
}

TEST(MatrixProgram, RefusesWithOneLineAndStatusOne) {
  // The patterns must match all of standard error, so the single "\n" at the end also proves that
  // there is one line. "\\S*" stands for the scratch path, which changes from run to run and must
  // not contain spaces.
  const ErrorCase cases[] = {
      {"malformed mesh", {"-d", "0.1", "-o", "{out}", "{mesh}", "{bad}"},
       "ERROR: \\S*bad.off: header: expected the vertex count, found 'x'\n"},
      {"mesh in pieces", {"-d", "0.1", "-o", "{out}", "{apart}", "{mesh}"},
       "ERROR: \\S*apart.off: vertex 3: cannot be reached from vertex 0; the graph is not "
       "connected: 2 pieces, of 3 and 3 vertices\n"},
      {"missing mesh", {"-d", "0.1", "-o", "{out}", "{mesh}", "{nodir}"},
       "ERROR: \\S*missing/out.csv: cannot be opened[^\n]*\n"},
      {"missing cache directory",
       {"-d", "0.1", "-o", "{out}", "-c", "{nodir}", "{mesh}", "{mesh2}"},
       "ERROR: the cache directory \"\\S*missing/out.csv\" does not exist or is not a "
       "directory\n"},
      {"unwritable matrix", {"-d", "0.1", "-o", "{nodir}", "{mesh}", "{mesh2}"},
       "ERROR: cannot open the matrix file \"\\S*missing/out.csv\" for writing: No such file or "
       "directory\n"},
      {"unwritable heat map", {"-d", "0.1", "--heatmap", "{nodir}", "{mesh}", "{mesh2}"},
       "ERROR: cannot open the heat map \"\\S*\" for writing: No such file or directory\n"},
      {"unwritable partial table", {"-d", "0.1", "--partial", "{nodir}", "{mesh}", "{mesh2}"},
       "ERROR: cannot open the partial table \"\\S*\" for writing: No such file or directory\n"},
      {"diagram directory without parent",
       {"-d", "0.1", "-o", "{out}", "--diagrams", "{nodir}", "{mesh}", "{mesh2}"},
       "ERROR: cannot make the diagram directory \"\\S*missing/out.csv\": No such file or "
       "directory\n"},
      {"delta missing", {"-o", "{out}", "{mesh}", "{mesh2}"},
       "ERROR: the option '--delta' is required but missing\n"},
      {"delta zero", {"-d", "0", "-o", "{out}", "{mesh}", "{mesh2}"},
       "ERROR: the option '--delta' needs a number above 0; found '0'\n"},
      {"delta not a number", {"--delta=abc", "-o", "{out}", "{mesh}", "{mesh2}"},
       "ERROR: the option '--delta' needs a number above 0; found 'abc'\n"},
      {"negative seed", {"-d", "0.1", "-s", "-1", "-o", "{out}", "{mesh}", "{mesh2}"},
       "ERROR: the option '--seed' needs a whole number from 0 to 18446744073709551615; found "
       "'-1'\n"},
      {"no threads", {"-d", "0.1", "-t", "0", "-o", "{out}", "{mesh}", "{mesh2}"},
       "ERROR: the option '--threads' needs a whole number from 1 to 4096; found '0'\n"},
      {"no repeats", {"-d", "0.1", "--repeats", "0", "-o", "{out}", "{mesh}", "{mesh2}"},
       "ERROR: the option '--repeats' needs a whole number from 1 to 1000; found '0'\n"},
      {"statistics of one draw", {"-d", "0.1", "--stats", "{out}", "{mesh}", "{mesh2}"},
       "ERROR: --stats needs several draws: give --repeats 2 or more\n"},
      {"bad shard", {"-d", "0.1", "--shard", "5/4", "--partial", "{out}", "{mesh}", "{mesh2}"},
       "ERROR: the option '--shard' needs I/N with 1 <= I <= N, e.g. 2/8; found '5/4'\n"},
      {"shard writing the matrix",
       {"-d", "0.1", "--shard", "1/4", "-o", "{out}", "{mesh}", "{mesh2}"},
       "ERROR: shard 1/4 computes only part of the pairs: write them with --partial and join "
       "the partial tables with 'varnholt-matrix merge'\n"},
      {"shard writing the report page",
       {"-d", "0.1", "--shard", "2/4", "--report", "{out}", "{mesh}", "{mesh2}"},
       "ERROR: shard 2/4 computes only part of the pairs: write them with --partial and join "
       "the partial tables with 'varnholt-matrix merge'\n"},
      {"unwritable report page", {"-d", "0.1", "--report", "{nodir}", "{mesh}", "{mesh2}"},
       "ERROR: cannot open the report page \"\\S*\" for writing: No such file or directory\n"},
      {"nothing to write", {"-d", "0.1", "{mesh}", "{mesh2}"}, "ERROR: nothing to write: [^\n]*\n"},
      {"prepare-only keeping nothing", {"-d", "0.1", "--prepare-only", "{mesh}", "{mesh2}"},
       "ERROR: --prepare-only needs --cache or --diagrams to keep the preparations\n"},
      {"one mesh", {"-d", "0.1", "-o", "{out}", "{mesh}"},
       "ERROR: a collection needs at least 2 meshes; 1 given\n"},
      {"a mesh twice", {"-d", "0.1", "-o", "{out}", "{mesh}", "{mesh2}", "{mesh}"},
       "ERROR: \\S*sphere.off is listed twice \\(entries 1 and 3\\)\n"},
      {"missing list file", {"-d", "0.1", "-o", "{out}", "-l", "{nodir}"},
       "ERROR: cannot open the list file \"\\S*\": No such file or directory\n"},
      {"unknown option", {"-d", "0.1", "--colour", "red", "{mesh}", "{mesh2}"},
       "ERROR: unrecognised option '--colour'\n"},
      {"option given twice", {"-d", "0.1", "-d", "0.2", "-o", "{out}", "{mesh}", "{mesh2}"},
       "ERROR: option '--delta' cannot be specified more than once\n"},
      {"merge without tables", {"merge", "-o", "{out}"},
       "ERROR: merge needs the partial tables to join\n"},
      {"merge of a non-table", {"merge", "-o", "{out}", "{mesh}"},
       "ERROR: \\S*sphere.off: line 1: is not a varnholt-matrix partial table\n"},
      {"merge of a directory", {"merge", "-o", "{out}", "{dir}"},
       "ERROR: cannot open the partial table \"\\S*\": Is a directory\n"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so an output or mesh of one case cannot influence the next.
    ScratchDir dir;
    dir.write("bad.off", "OFF\nx 1 0\n");
    dir.write("apart.off", kTwoTriangles);
    std::vector<std::string> args;
    for (const std::string& word : c.args) args.push_back(substitute(word, dir));
    const RunResult run = runMatrix(args);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(std::regex_match(run.err, std::regex(c.pattern))) << run.err;
  }
}

// The diagram directory holds the diagrams of this run's shapes alone, each shape's directory
// replaced whole: an earlier run with more base points or other shapes leaves nothing behind.
TEST(MatrixProgram, TheDiagramDirectoryHoldsOnlyThisRunsDiagrams) {
  ScratchDir dir;
  const std::vector<std::string> meshes = collection(dir);
  // `tree` names both the diagram directory and the matrix beside it, so a second call with the
  // same name reuses the directory.
  const auto diagramsOf = [&](const std::string& tree, const std::string& delta,
                              std::vector<std::string> shapes) {
    std::vector<std::string> args = {"-d", delta, "-o", dir.file(tree + ".csv"), "--diagrams",
                                     dir.file(tree)};
    args.insert(args.end(), shapes.begin(), shapes.end());
    const RunResult run = runMatrix(args);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
  };
  diagramsOf("fresh", "0.3", {meshes[0], meshes[1]});
  // A smaller delta and all five shapes leave more behind than the last run will write: extra
  // files for sphere and torus, and whole directories for the other three.
  diagramsOf("reused", "0.05", meshes);
  // The foreign files are put in before the last run, so that its clean-up meets them. One of them
  // has a name that the program itself uses, inside a directory that is not a shape's.
  dir.write("reused/notes.txt", "mine");
  fs::create_directories(dir.file("reused/work/old"));
  dir.write("reused/work/plan.txt", "mine");
  dir.write("reused/work/old/base_points.csv", "mine too");
  diagramsOf("reused", "0.3", {meshes[0], meshes[1]});
  // The paths are relative to each tree, so the run into an empty directory gives exactly what the
  // reused one should hold, apart from the foreign files added below.
  std::map<std::string, std::string> expected = readTree(dir.file("fresh"));
  // Not the program's: left as they were, even a base_points.csv in a directory of others.
  expected["notes.txt"] = expected["work/plan.txt"] = "mine";
  expected["work/old/base_points.csv"] = "mine too";
  EXPECT_EQ(readTree(dir.file("reused")), expected);
}

// A shape's directory is its name made safe for the file system: "..off" and "...off" name
// the shapes "." and "..", which must not write into the directory or its parent.
TEST(MatrixProgram, ShapeNamesNeverLeaveTheDiagramDirectory) {
  ScratchDir dir;
  // The parent of the diagram directory has to exist, while the last level, `D`, is left for the
  // program to make.
  fs::create_directories(dir.file("work/out"));
  fs::copy_file(example("sphere.off"), dir.file("work/..off"));
  fs::copy_file(example("torus.off"), dir.file("work/...off"));
  const RunResult run = runMatrix({"-d", "0.3", "-o", dir.file("work/m.csv"), "--diagrams",
                                   dir.file("work/out/D"), dir.file("work/..off"),
                                   dir.file("work/...off")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  std::set<std::string> places;
  // Collects the directory of each file in the scratch tree. Used as they are, the names "." and
  // ".." would put diagrams into `work/out/D` and `work/out`, and either would show up here.
  for (const auto& [path, bytes] : readTree(dir.path())) places.insert(fs::path(path).parent_path().string());
  // "%2E" is the percent-encoded dot. `work` itself holds the matrix and the two meshes.
  EXPECT_EQ(places, (std::set<std::string>{"work", "work/out/D/%2E", "work/out/D/%2E%2E"}));
  // The encoding is for directories; the matrix header keeps the plain names after its empty
  // corner cell.
  EXPECT_EQ(lines(readFile(dir.file("work/m.csv")))[0], ",.,..");
}

// 20,000 paths make 200 million pairs: planned before the meshes were read, they took gigabytes
// and the run ended out of memory instead of naming the first path.
TEST(MatrixProgram, AListOfManyMissingPathsIsRefusedForItsFirstPathBeforeAnyPlan) {
  if (kAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
  // Without the tool no limit can be set, and the run would prove nothing about memory, so the
  // test is skipped.
  if (runCommand("prlimit", {"--version"}).exitStatus != 0) GTEST_SKIP() << "no prlimit";
  ScratchDir dir;
  std::string list;
  // The pairs would number 20000 * 19999 / 2 = 199,990,000. At just 8 bytes each that is about 1.6
  // GB.
  for (int k = 0; k < 20000; ++k) list += dir.file("missing/m" + std::to_string(k) + ".off") + "\n";
  const std::string listFile = dir.write("list.txt", list);
  // The address space is limited to 536870912 bytes, or 512 MiB, so a plan of all the pairs cannot
  // fit and the run has to reach its error before making one.
  const RunResult run =
      runCommand("prlimit", {"--as=536870912", VARNHOLT_MATRIX_BINARY, "-d", "0.1", "-o",
                             dir.file("m.csv"), "-l", listFile});
  EXPECT_EQ(run.exitStatus, 1);
  // A prefix test, as the cause given by the system may follow. Naming `m0` shows that the first
  // path of the list is the one reported.
  EXPECT_EQ(run.err.rfind("ERROR: " + dir.file("missing/m0.off") + ": cannot be opened", 0), 0u)
      << run.err;
}

TEST(MatrixProgram, ABadMeshStopsTheRunBeforeAnyShapeIsPrepared) {
  ScratchDir dir;
  fs::create_directory(dir.file("cache"));
  dir.write("apart.off", kTwoTriangles);
  std::vector<std::string> args = {"-d", "0.1", "-o", dir.file("m.csv"), "-c", dir.file("cache")};
  for (const std::string& mesh : collection(dir)) args.push_back(mesh);
  // The mesh in two pieces comes last, so a program that prepared each shape as soon as it was
  // read would already have stored the good ones.
  args.push_back(dir.file("apart.off"));
  const RunResult run = runMatrix(args);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
  // Covers temporaries as well as finished preparations: nothing at all may have been created.
  EXPECT_TRUE(fs::is_empty(dir.file("cache")));
}

}  // namespace
