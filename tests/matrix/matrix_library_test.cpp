// The pieces of varnholt-matrix: the search on prepared shapes against the full graphs, shards,
// the clustering order, the cache file, the partial tables and the diagram files.
#include "varnholt/cache/checksum.h"
#include "diagram_export.h"
#include "varnholt/cache/file_error.h"
#include "heatmap.h"
#include "matrix_error.h"
#include "matrix_test_support.h"
#include "mds.h"
#include "varnholt/cache/numbers.h"
#include "output_files.h"
#include "pair_search.h"
#include "progress_line.h"
#include "varnholt/cache/shape_cache.h"
#include "sharding.h"
#include "tables.h"
#include "varnholt/geodesics/shape_random.h"
#include "varnholt/mesh/mesh_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <thread>

using namespace varnholt;

using std::pair;
using std::vector;

namespace {

using matrix_test::example;
using matrix_test::readFile;

// Both sides of a comparison use this sampling radius and the seed below. Base points are drawn
// from the seed and the mesh's content hash, so a differing constant on one side would compare
// different draws.
constexpr double kDelta = 0.1;
constexpr uint64_t kSeed = 7;

// Builds the entry by hand instead of through describeCollection, so the tests choose its position
// and directory freely. validateShape has to run before the entry is used, since it fills in the
// content hash that fullGraph and the cache keys depend on.
ShapeEntry entryOf(const std::string& file, int position) {
  ShapeEntry shape;
  shape.path = example(file);
  shape.name = shape.directory = file;
  shape.position = position;
  validateShape(shape, kDelta);
  return shape;
}

// --- The search on prepared shapes equals the search on the shapes' own graphs ----------------

// A graph prepared the way varnholt prepares G1 and G2, with ShapeRandom's draws, rows kept.
Graph fullGraph(const ShapeEntry& shape) {
  // Reads the file directly rather than through takeConnectedGraph, which would use up the mesh
  // that the validation kept in the entry for prepareShape.
  Graph graph = readMeshGraph(shape.path, kDelta);
  graph.computeDiameter();
  // Seeded exactly as the preparation's generator must be for the base points to agree: the run's
  // seed together with the content hash, without the shape's position.
  ShapeRandom random(kSeed, shape.contentHash);
  // The argument is evaluated before the call's body runs, so the first draw, reduced below
  // vertexNum, is the call's first argument and the sampling takes the draws after it. An extra
  // draw before this line would shift the sequence and change the base points.
  graph.sampleBasePoints(static_cast<int>(random.draw() % graph.vertexNum), random);
  graph.computeShortestDistanceDj();
  return graph;
}

// Appends one diagram and one H0 count per base point, in the order of source.basePoints, so entry
// k of both vectors belongs to base point k, repeated vertices included.
void storeDiagrams(Graph& source, vector<Diagram>& diagrams, vector<int>& numH0s) {
  for (int v : source.basePoints) {
    // computeDiagram leaves its result in the source's own diagram and numH0, which the next round
    // overwrites, so both are copied out before moving on.
    source.computeDiagram(v);
    diagrams.push_back(source.diagram);
    numH0s.push_back(source.numH0);
  }
}

// Runs the same search twice, once on graphs with their full distance rows and once on prepared
// shapes, and asks for identical results. The three pairs include meshes of different sizes on
// either side.
TEST(PreparedShapeSearch, EqualsTheSearchOnTheFullGraphs) {
  const std::pair<const char*, const char*> pairs[] = {{"sphere.off", "bumpy_sphere.off"},
                                                       {"torus.off", "sphere.off"},
                                                       {"octahedron.off", "torus.off"}};
  for (const auto& [a, b] : pairs) {
    SCOPED_TRACE(std::string(a) + " - " + b);
    const ShapeEntry first = entryOf(a, 0), second = entryOf(b, 3);
    Graph g1 = fullGraph(first), g2 = fullGraph(second);
    // The search is a method of the first graph and reads the diagrams of both shapes from it. The
    // second graph's diagrams therefore go into g1.diagrams2, not into g2.
    storeDiagrams(g1, g1.diagrams1, g1.numH0s1);
    storeDiagrams(g2, g1.diagrams2, g1.numH0s2);
    pair<int, int> realising;
    long long comparisons = 0;
    const double expected = g1.searchVarnholtDistance(g2, realising, comparisons);

    // The positions 0 and 3 match those given to entryOf. The expected values from the graphs know
    // nothing of positions, so they must not influence the distance or the vertices.
    const PairResult found = searchPair(0, prepareShape(first, kDelta, kSeed), 3,
                                        prepareShape(second, kDelta, kSeed));
    // Exact equality is meant here, without a tolerance: both searches work on the same diagrams
    // and must arrive at the same double.
    EXPECT_EQ(found.distance, expected);
    EXPECT_EQ(found.firstVertex, realising.first);
    EXPECT_EQ(found.secondVertex, realising.second);
    // An equal number of comparisons shows that the prepared search skips and visits candidates as
    // the graph search does, which an equal distance alone would not reveal.
    EXPECT_EQ(found.comparisons, comparisons);
    EXPECT_EQ(found.firstBaseCount, static_cast<int>(g1.basePoints.size()));
    EXPECT_EQ(found.secondBaseCount, static_cast<int>(g2.basePoints.size()));
  }
}

// The octahedron's six vertices are equivalent by symmetry, so each sees the same diagram. Two
// different sets of base points must then be at distance exactly 0.
TEST(PreparedShapeSearch, AShapeWhoseVerticesAllLookAlikeIsAtZeroFromItsOtherDraw) {
  const ShapeEntry first = entryOf("octahedron.off", 0), second = entryOf("octahedron.off", 1);
  const PreparedShape a = prepareShape(first, kDelta, kSeed);
  const PreparedShape b = prepareShape(second, kDelta, kSeed + 1);  // another draw
  // Guards the test's premise: with equal base points the zero below would hold trivially and
  // prove nothing.
  EXPECT_NE(a.basePoints, b.basePoints);
  EXPECT_EQ(searchPair(0, a, 1, b).distance, 0.0);
}

// The same mesh at positions 0 and 7 must get the same base points and diagrams, or adding a shape
// to a collection would change results for the others. The last check shows that the seed does
// matter, so the equality is not due to a constant draw.
TEST(PreparedShapeSearch, AShapesDrawsFollowItsContentNotItsPlace) {
  const PreparedShape early = prepareShape(entryOf("torus.off", 0), kDelta, kSeed);
  const PreparedShape late = prepareShape(entryOf("torus.off", 7), kDelta, kSeed);
  EXPECT_EQ(early.basePoints, late.basePoints);
  EXPECT_EQ(early.diagrams, late.diagrams);
  EXPECT_NE(prepareShape(entryOf("torus.off", 0), kDelta, kSeed + 1).basePoints,
            early.basePoints);
}

TEST(PreparedShapeSearch, AVertexSampledTwiceKeepsItsLaterNumber) {
  // Base points 5, 9, 5: vertex 5 stands for number 2, so its diagram is the third.
  PreparedShape twice;
  twice.basePoints = {5, 9, 5};
  // Diagram k belongs to base point number k, so vertex 5 has two candidates: the point (0, 1)
  // from number 0 and (0, 0.25) from number 2. They differ on purpose, to show which one the
  // search uses.
  twice.diagrams = {{{0.0, 1.0}}, {{0.0, 0.5}}, {{0.0, 0.25}}};
  twice.numH0s = {1, 1, 1};
  PreparedShape single;
  single.basePoints = {2};
  single.diagrams = {{{0.0, 0.25}}};
  single.numH0s = {1};
  // Every base point of `twice` is vertex 5 or 9; 5 matches exactly, 9 lies 0.25 away.
  const PairResult result = searchPair(0, twice, 1, single);
  // With number 2 in use, vertex 5 is at 0 and vertex 9, with (0, 0.5) against (0, 0.25), is at
  // 0.25, which is the largest. Had number 0 been used, vertex 5 would lie further away than 9 and
  // would be reported instead.
  EXPECT_EQ(result.distance, 0.25);
  // The result names the vertex id 9, not its number 1 among the base points.
  EXPECT_EQ(result.firstVertex, 9);
  EXPECT_EQ(result.secondVertex, 2);
}

// --- Shards ------------------------------------------------------------------------------------

TEST(Shards, EveryPairBelongsToExactlyOneShardAndShardsPrepareOnlyWhatTheirPairsNeed) {
  // Several cases have more shards than pairs: 2 shapes give 1 pair for 3 shards, and 5 shapes
  // give 10 pairs for 50. Some shards are then empty and must still be handled.
  const std::pair<int, int> cases[] = {{2, 1}, {2, 3}, {4, 4}, {6, 4}, {7, 2}, {10, 7},
                                       {12, 12}, {30, 45}, {5, 50}, {100, 16}};
  for (const auto& [shapes, shards] : cases) {
    SCOPED_TRACE(std::to_string(shapes) + " shapes, " + std::to_string(shards) + " shards");
    // One counter per pair, addressed by the pair's row-order index. All shards of a case add to
    // the same counters.
    std::vector<int> seen(static_cast<size_t>(pairCount(shapes)), 0);
    for (int s = 1; s <= shards; ++s) {
      const std::vector<ShapePair> pairs = pairsOfShard(shapes, {s, shards});
      // Starts below the smallest index, so the pair with index 0 passes the strict comparison.
      // The strictness also rules out a pair listed twice within one shard.
      long long previous = -1;
      for (const ShapePair& pair : pairs) {
        ASSERT_LT(pair.first, pair.second);
        const long long index = pairIndex(shapes, pair);
        EXPECT_GT(index, previous) << "row order";
        previous = index;
        ++seen[index];
      }
      // Checks that a shape named for preparation occurs in at least one of the shard's pairs. A
      // shape without a pair would cost a preparation whose result is never searched.
      for (int shape : shapesOfPairs(pairs, shapes)) {
        bool used = false;
        for (const ShapePair& pair : pairs) used |= pair.first == shape || pair.second == shape;
        EXPECT_TRUE(used) << shape;
      }
    }
    // A count of 0 is a pair that no shard computes, and the merge would later miss it. A count of
    // 2 is a pair computed by two shards, which the merge refuses.
    for (size_t p = 0; p < seen.size(); ++p) EXPECT_EQ(seen[p], 1) << "pair " << p;
  }
}

// The shard of every pair by the order's definition, every pair listed: block row a from its
// left, the next row from its right, pairs in row order within a block pair; shard s takes the
// positions k with floor(k S / P) = s - 1.
std::map<std::pair<int, int>, int> shardsByListedOrder(int shapes, int shards) {
  // Picks the fewest blocks whose block pairs, blocks * (blocks + 1) / 2, number at least twice
  // the shards, but no more blocks than shapes. For 7 shapes and 2 shards, 2 blocks give 3 pairs,
  // below 4, so 3 blocks with 6 pairs are used.
  int blocks = 1;
  while (blocks * (blocks + 1) / 2 < 2 * shards && blocks < shapes) ++blocks;
  // First shape of block b, by rounding down: 7 shapes in 3 blocks start at 0, 2 and 4, and
  // start(3) = 7 closes the last one. The product is formed in 64 bits to keep it from overflowing
  // an int. As blocks never exceed shapes, no block is empty.
  const auto start = [&](int b) { return static_cast<int>(static_cast<long long>(b) * shapes / blocks); };
  std::vector<std::pair<int, int>> order;
  for (int a = 0; a < blocks; ++a)
    for (int k = 0; k < blocks - a; ++k) {
      // Even block rows run left to right and odd ones right to left. With 3 blocks the order is
      // (0,0) (0,1) (0,2) (1,2) (1,1) (2,2): row 1 starts in the column where row 0 ended, so
      // neighbouring positions share shapes.
      const int b = a % 2 == 0 ? a + k : blocks - 1 - k;
      // Within a block on the diagonal, j starts at i + 1 so that a pair is listed once and a
      // shape is not paired with itself. Off the diagonal, start(b) is already above i.
      for (int i = start(a); i < start(a + 1); ++i)
        for (int j = std::max(start(b), i + 1); j < start(b + 1); ++j) order.push_back({i, j});
    }
  std::map<std::pair<int, int>, int> shardOf;
  const long long pairs = static_cast<long long>(order.size());
  // For 21 pairs and 2 shards, positions 0 to 10 give 0 and go to shard 1, and 11 to 20 give 1 and
  // go to shard 2. With more shards than pairs some numbers are skipped: 10 pairs over 50 shards
  // fill 1, 6, 11 and so on up to 46.
  for (long long k = 0; k < pairs; ++k) shardOf[order[k]] = static_cast<int>(k * shards / pairs) + 1;
  return shardOf;
}

// Checks pairsOfShard and its inverse shardOfPair against the listed order, so the two cannot
// drift apart unnoticed. The cases include one with nearly as many shards as shapes and some with
// more shards than pairs.
TEST(Shards, TheSnakeOrderIsCutWithoutListingEveryPair) {
  const std::pair<int, int> cases[] = {{2, 1}, {2, 3}, {5, 50}, {7, 2}, {10, 7}, {16, 3},
                                       {17, 5}, {30, 45}, {41, 9}, {100, 16}, {101, 100}};
  for (const auto& [shapes, shards] : cases) {
    SCOPED_TRACE(std::to_string(shapes) + " shapes, " + std::to_string(shards) + " shards");
    const std::map<std::pair<int, int>, int> expected = shardsByListedOrder(shapes, shards);
    for (int s = 1; s <= shards; ++s)
      for (const ShapePair& pair : pairsOfShard(shapes, {s, shards})) {
        // at() throws for a pair the listing does not contain, so a malformed pair fails the test
        // instead of being added to the map with shard 0.
        EXPECT_EQ(expected.at({pair.first, pair.second}), s);
        EXPECT_EQ(shardOfPair(shapes, shards, pair), s);
      }
  }
}

// 4950 pairs over 45 shards are 110 each. By the block rule of shardsByListedOrder, 90 block pairs
// are wanted, so 13 blocks (91 pairs) of 7 or 8 shapes are formed, and a shard touches a few
// blocks rather than the whole collection. The bound of 33 is a third of the shapes.
TEST(Shards, ManyShardsPrepareFarFewerShapesThanTheCollection) {
  // 45 shards of 100 shapes: 110 pairs each, which need at least 15 shapes.
  for (int s = 1; s <= 45; ++s)
    EXPECT_LE(shapesOfPairs(pairsOfShard(100, {s, 45}), 100).size(), 33u) << "shard " << s;
}

// Cutting the order at floor(k S / P) gives a shard either the rounded-down or the rounded-up
// share. With 5 shapes and 50 shards these shares are 0 and 1, so empty shards are within the
// rule.
TEST(Shards, PairCountsDifferByAtMostOne) {
  const std::pair<int, int> cases[] = {{16, 3}, {16, 6}, {40, 8}, {100, 16}, {7, 2}, {5, 50}};
  for (const auto& [shapes, shards] : cases) {
    SCOPED_TRACE(std::to_string(shapes) + " shapes, " + std::to_string(shards) + " shards");
    // Starts at the opposite extremes, the total for the minimum and 0 for the maximum, so the
    // first shard replaces both where it has to.
    size_t fewest = pairCount(shapes), most = 0;
    for (int s = 1; s <= shards; ++s) {
      const size_t pairs = pairsOfShard(shapes, {s, shards}).size();
      fewest = std::min(fewest, pairs);
      most = std::max(most, pairs);
    }
    // Both are unsigned, but after at least one shard the maximum is not below the minimum, so the
    // difference cannot wrap around.
    EXPECT_LE(most - fewest, 1u);
  }
  // The collection of 16 scans that 3 shards once split 64, 28 and 28.
  for (int s = 1; s <= 3; ++s) EXPECT_EQ(pairsOfShard(16, {s, 3}).size(), 40u);
}

// Row order goes through the pairs of shape 0 first, then those of shape 1, and so on. For 9
// shapes (0,1) is 0, (0,8) is 7, (1,2) is 8 and (7,8) is 35, and the final counter of 36 must
// equal pairCount(9).
TEST(Shards, RowOrderIndexOfEveryPair) {
  long long expected = 0;
  for (int i = 0; i < 9; ++i)
    for (int j = i + 1; j < 9; ++j) EXPECT_EQ(pairIndex(9, {i, j}), expected++);
  EXPECT_EQ(pairCount(9), expected);
}

// Shards are numbered from 1, so 0/4 and 5/4 both fall outside, and a count of 0 is refused.
TEST(Shards, ParsesIOfNAndRefusesTheRest) {
  EXPECT_EQ(parseShard("3/8").index, 3);
  EXPECT_EQ(parseShard("3/8").count, 8);
  // The last forms catch a lenient number parser: one that stops at the first non-digit would take
  // 1/4x, and one that skips leading blanks would take " 1/4".
  for (const char* bad : {"0/4", "5/4", "1/0", "1", "a/b", "1/4x", "-1/4", "/4", "1/", " 1/4"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parseShard(bad), MatrixError);
  }
}

// --- The collection -----------------------------------------------------------------------------

TEST(Collection, ListLinesIgnoreBlanksAroundAPathAndIndentedComments) {
  ScratchDir dir;
  // The blanks inside "b c.off" belong to the path and stay, while the tab and the carriage return
  // of a Windows line ending go. The last line has no newline and must still be read.
  const std::string list =
      dir.write("list.txt",
                "  a.off  \n\t# an indented comment\n b c.off\t\r\n\n   \n#x\nd.off");
  // Paths given directly come before those of the list, and this order decides the shapes'
  // positions.
  EXPECT_EQ(collectMeshPaths({"z.off"}, list),
            (std::vector<std::string>{"z.off", "a.off", "b c.off", "d.off"}));
}

// Two files share the stem scan, so their names need a directory in front. The first path has none
// of its own and takes the name of the current directory. The stem x is unique and stays plain.
TEST(Collection, AFileInTheCurrentDirectoryIsToldApartFromOneDeeper) {
  // Asked for at run time because the directory the test runs in is not fixed.
  const std::string here = std::filesystem::current_path().filename().string();
  const std::vector<ShapeEntry> shapes = describeCollection({"scan.off", "deep/scan.off", "x.off"});
  EXPECT_EQ(shapes[0].name, here + "/scan");
  EXPECT_EQ(shapes[1].name, "deep/scan");
  EXPECT_EQ(shapes[2].name, "x");
}

// Covers the characters and endings that some file system refuses or alters. The percent sign is
// itself encoded, which keeps names distinct: "." becomes "%2E", and a shape really called "%2E"
// becomes "%252E".
TEST(Collection, FileNamesAreMadeSafeAndStayDistinct) {
  const std::pair<const char*, const char*> cases[] = {
      {"scan", "scan"},
      {"scan v2.1-final_", "scan v2.1-final_"},
      {".hidden", ".hidden"},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"...", "..%2E"},  // Windows drops a trailing dot
      {"a ", "a%20"},
      {"50%", "50%25"},
      {"%2E", "%252E"},
      {"a:b<c>d\"e\\f|g?h*i", "a%3Ab%3Cc%3Ed%22e%5Cf%7Cg%3Fh%2Ai"},
      {"tab\tbell\x7f", "tab%09bell%7F"},
      {"\xe9t\xe9", "\xe9t\xe9"},  // other bytes are the file system's to take
  };
  for (const auto& [part, expected] : cases) EXPECT_EQ(safeFileName(part), expected) << part;
}

// Output directories must differ even where letter case is ignored, and one shape's directory must
// not lie inside another's. The earlier shape keeps its name and the later one gets a suffix.
TEST(Collection, ShapesWhoseDirectoriesWouldMeetGetDistinctOnes) {
  struct PlaceCase {
    const char* name;
    std::vector<std::string> paths;
    std::vector<std::string> directories;
  };
  // The suffix counts up from 2 until the name is free, ignoring case: after Scan, the second
  // shape becomes scan~2, and SCAN finds ~2 taken and gets ~3. For x, X and x~2, the second
  // becomes X~2, which the third collides with, so it turns into x~2~2.
  const PlaceCase cases[] = {
      {"plain names", {"d/sphere.off", "d/torus.ply"}, {"sphere", "torus"}},
      {"names with a directory", {"a/scan.off", "b/scan.off"}, {"a/scan", "b/scan"}},
      {"names that differ in case alone", {"a/Scan.off", "a/scan.off", "b/SCAN.off"},
       {"Scan", "scan~2", "SCAN~3"}},
      {"a shape's directory inside another's", {"d/copy.off", "d/copy/octahedron.off", "d/octahedron.off"},
       {"copy", "copy~2/octahedron", "d/octahedron"}},
      {"the other way round", {"d/copy/octahedron.off", "d/copy.off", "d/octahedron.off"},
       {"copy/octahedron", "copy~2", "d/octahedron"}},
      {"a suffix already taken", {"d/x.off", "d/X.off", "d/x~2.off"}, {"x", "X~2", "x~2~2"}},
      {"names of dots", {"d/..off", "d/...off"}, {"%2E", "%2E%2E"}},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> directories;
    for (const ShapeEntry& shape : describeCollection(c.paths)) directories.push_back(shape.directory);
    EXPECT_EQ(directories, c.directories);
  }
}

// --- Average-linkage order ---------------------------------------------------------------------

DistanceMatrix matrixOf(const std::vector<std::vector<double>>& d) {
  // Builds a matrix of a single draw from a square table. Only entries above the diagonal are
  // read, so a test that changes a distance has to change d[i][j] with i < j.
  DistanceMatrix matrix;
  matrix.draws.resize(1);
  const int n = static_cast<int>(d.size());
  // Shapes are named s0, s1 and so on, which the picture tests look for as labels.
  for (int i = 0; i < n; ++i) matrix.run.shapes.push_back({"s" + std::to_string(i), 0, 0, 1});
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      // Pairs are appended in row order, the order that pairIndex describes. Fields other than the
      // positions and the distance are left alone, since the clustering and picture tests compare
      // distances.
      PairResult pair;
      pair.first = i;
      pair.second = j;
      pair.distance = d[i][j];
      matrix.draws[0].push_back(pair);
    }
  return matrix;
}

// Textbook UPGMA: merge the two clusters of smallest mean leaf distance, computed afresh from
// the leaves each time; the merged cluster lists the one with the lower leaf first.
std::vector<int> bruteForceOrder(const std::vector<std::vector<double>>& d) {
  // Starts with one cluster per shape, in order of position. The table needs at least one row,
  // because the return below takes the first cluster.
  std::vector<std::vector<int>> clusters;
  for (int i = 0; i < static_cast<int>(d.size()); ++i) clusters.push_back({i});
  // Averages over all leaf pairs of the two clusters. It can read d[x][y] with x above y, for
  // example d[2][1] for clusters {0, 2} and {1}, so the table must be symmetric.
  const auto mean = [&](const std::vector<int>& a, const std::vector<int>& b) {
    double sum = 0;
    for (int x : a)
      for (int y : b) sum += d[x][y];
    return sum / (a.size() * b.size());
  };
  while (clusters.size() > 1) {
    size_t bestA = 0, bestB = 1;
    // Infinity lets the first finite mean win. The strict comparison then keeps the earliest pair
    // among equals, which is the one with the lower leaves.
    double best = std::numeric_limits<double>::infinity();
    for (size_t a = 0; a < clusters.size(); ++a)
      for (size_t b = a + 1; b < clusters.size(); ++b)
        if (mean(clusters[a], clusters[b]) < best) {
          best = mean(clusters[a], clusters[b]);
          bestA = a;
          bestB = b;
        }
    // bestA < bestB, and clusters keep the order of their lowest leaves.
    clusters[bestA].insert(clusters[bestA].end(), clusters[bestB].begin(), clusters[bestB].end());
    // The erasure must follow the insertion above, which still reads the second cluster. Erasing
    // shifts the later clusters down without changing their order.
    clusters.erase(clusters.begin() + bestB);
  }
  return clusters[0];
}

TEST(AverageLinkage, MatchesTheTextbookMergesOnRandomMatrices) {
  // The fixed seed makes the engine's sequence the same on each run, so a failure can be repeated.
  // Random reals make ties between means very unlikely, so the order is decided by the distances
  // and not by a tie rule.
  std::mt19937_64 generator(20260314);
  std::uniform_real_distribution<double> value(0.0, 1.0);
  for (int n : {2, 3, 5, 8, 13, 21}) {
    for (int trial = 0; trial < 5; ++trial) {
      SCOPED_TRACE(std::to_string(n) + " shapes, trial " + std::to_string(trial));
      std::vector<std::vector<double>> d(n, std::vector<double>(n, 0.0));
      // Both halves are filled because bruteForceOrder reads below the diagonal too, while
      // matrixOf uses the upper half alone.
      for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) d[i][j] = d[j][i] = value(generator);
      EXPECT_EQ(averageLinkageOrder(matrixOf(d)), bruteForceOrder(d));
    }
  }
}

TEST(AverageLinkage, InterleavedGroupsComeOutAsBlocks) {
  // Shapes 0, 2, 4 lie close together, and so do 1, 3, 5; the groups lie far apart.
  std::vector<std::vector<double>> d(6, std::vector<double>(6, 0.0));
  // Distances within a group go from 0.12 for (0, 2) to 0.18 for (3, 5), far below the 0.9 between
  // groups. Merges run {0, 2}, {1, 3}, then 4 joins at 0.15 and 5 at 0.17, and the two groups meet
  // last.
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j)
      if (i != j) d[i][j] = (i % 2 == j % 2) ? 0.1 + 0.01 * (i + j) : 0.9;
  EXPECT_EQ(averageLinkageOrder(matrixOf(d)), (std::vector<int>{0, 2, 4, 1, 3, 5}));
}

TEST(AverageLinkage, TheTreeJoinsEveryShapeOnceAtHeightsThatNeverFall) {
  // Two tight pairs, {0, 2} at 0.1 and {1, 3} at 0.2, the pairs 0.8 apart on average.
  const std::vector<std::vector<double>> d = {
      {0, 0.8, 0.1, 0.8}, {0.8, 0, 0.8, 0.2}, {0.1, 0.8, 0, 0.8}, {0.8, 0.2, 0.8, 0}};
  const Dendrogram tree = averageLinkageTree(matrixOf(d));
  // The leaf order follows the tree: the cluster with the lower leaf comes first, so {0, 2}
  // precedes {1, 3}.
  EXPECT_EQ(tree.order, (std::vector<int>{0, 2, 1, 3}));
  // Joining n shapes takes n - 1 merges, so 4 shapes give 3. This is an ASSERT because the lines
  // below index the vector.
  ASSERT_EQ(tree.merges.size(), 3u);
  EXPECT_EQ(tree.merges[0].first, 0);
  EXPECT_EQ(tree.merges[0].second, 2);
  EXPECT_EQ(tree.merges[0].height, 0.1);
  EXPECT_EQ(tree.merges[1].first, 1);
  EXPECT_EQ(tree.merges[1].second, 3);
  EXPECT_EQ(tree.merges[1].height, 0.2);
  // Ids below 4 are the shapes themselves, and merge m creates the cluster 4 + m. Merge 0 is
  // therefore 4 and merge 1 is 5.
  EXPECT_EQ(tree.merges[2].first, 4);  // the clusters of merges 0 and 1
  EXPECT_EQ(tree.merges[2].second, 5);
  // The mean of the four distances between {0, 2} and {1, 3}, which are all 0.8.
  EXPECT_EQ(tree.merges[2].height, 0.8);
}

// The scale ends at the upper fence of the distances (third quartile plus 1.5 times the spread of
// the quartiles) or at the largest distance if that is smaller. A single far shape must not
// squeeze the other colours together.
TEST(HeatMap, AnOutlierDoesNotFlattenTheColourScale) {
  std::vector<std::vector<double>> d(6, std::vector<double>(6, 0.0));
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j)
      if (i != j) d[i][j] = 0.1 + 0.01 * (i + j);
  // The 15 distances run from 0.11 to 0.19, and the fence lies at about 0.21, above them, so the
  // largest, that of shapes 4 and 5, is the top.
  EXPECT_EQ(colourScaleTop(matrixOf(d)), 0.1 + 0.01 * 9);  // no outlier: the largest
  // With 0.95 among the values the fence moves to about 0.22. That is still above the other
  // distances, the largest of which is 0.19, and far below the outlier, hence the bounds 0.18 and
  // 0.3.
  d[0][5] = d[5][0] = 0.95;
  const double top = colourScaleTop(matrixOf(d));
  EXPECT_LT(top, 0.3);
  EXPECT_GT(top, 0.18);
  std::ostringstream svg;
  writeHeatMapSvg(svg, matrixOf(d));
  const std::string picture = svg.str();
  // The reference is the greater-or-equal sign. It tells the reader that the last colour also
  // covers distances above the scale's top.
  EXPECT_NE(picture.find("&#8805; "), std::string::npos) << "the clipped top is marked";
  // The dendrogram has a bracket per merge; the bar has ticks with labels.
  size_t brackets = 0, ticks = 0;
  // Each search starts one character after the previous match, so a tag is counted once and the
  // loop ends at npos.
  for (size_t at = 0; (at = picture.find("<path d=\"M", at)) != std::string::npos; ++at) ++brackets;
  for (size_t at = 0; (at = picture.find("<line ", at)) != std::string::npos; ++at) ++ticks;
  // Six shapes are joined by five merges.
  EXPECT_EQ(brackets, 5u);
  EXPECT_GE(ticks, 3u);
  EXPECT_NE(picture.find(">0.1</text>"), std::string::npos);
}

// Seven shapes give 21 pairs, whose quartiles fall on the 6th and 16th value: no interpolation.
TEST(HeatMap, TheColourScaleEndsAtTheUpperFenceOfTheDistances) {
  // Sorted values: six of 0.25, ten of 0.375, four of 0.5 and one of 1.0. The 6th is 0.25 and the
  // 16th is 0.375. These are exact binary fractions, so the result can be compared with ==.
  std::vector<double> sorted(21, 0.375);
  std::fill(sorted.begin(), sorted.begin() + 6, 0.25);  // the first quartile 0.25
  std::fill(sorted.begin() + 16, sorted.end(), 0.5);    // the third 0.375
  sorted.back() = 1.0;
  std::vector<std::vector<double>> d(7, std::vector<double>(7, 0.0));
  // Counts down so that the pairs receive the values from largest to smallest, each once. The
  // quartiles then come out right only if colourScaleTop sorts for itself.
  size_t next = sorted.size();
  for (int i = 0; i < 7; ++i)
    for (int j = i + 1; j < 7; ++j) d[i][j] = d[j][i] = sorted[--next];
  // 0.375 + 1.5 * (0.375 - 0.25), below the largest distance.
  EXPECT_EQ(colourScaleTop(matrixOf(d)), 0.5625);
}

// Distances fix a configuration up to shifting, turning and mirroring, so the test compares the
// distances between the recovered points and not their coordinates.
TEST(ClassicalMds, RecoversAPlanarConfigurationUpToItsDistances) {
  // Points of a plane: their distances are Euclidean, so two axes hold them exactly.
  const std::vector<std::pair<double, double>> plane = {
      {0.0, 0.0}, {0.3, 0.0}, {0.1, 0.25}, {0.45, 0.4}, {0.2, 0.6}, {0.05, 0.15}};
  const size_t n = plane.size();
  std::vector<std::vector<double>> d(n, std::vector<double>(n, 0.0));
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j)
      d[i][j] = std::hypot(plane[i].first - plane[j].first, plane[i].second - plane[j].second);
  const std::vector<std::pair<double, double>> found = classicalMds(matrixOf(d));
  // Must hold before the loops below index the result with the positions of the original points.
  ASSERT_EQ(found.size(), n);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j)
      EXPECT_NEAR(std::hypot(found[i].first - found[j].first, found[i].second - found[j].second),
                  d[i][j], 1e-9)
          << i << " " << j;
  std::ostringstream svg;
  writeMdsSvg(svg, matrixOf(d));
  EXPECT_NE(svg.str().find(">s3</text>"), std::string::npos);
  // The closing tag and its newline are 7 characters, so this shows that the picture was written
  // to its end.
  EXPECT_EQ(svg.str().substr(svg.str().size() - 7), "</svg>\n");
}

// With all distances at 0.5 every mean is 0.5 as well, so the order is decided by the tie rule
// alone, and the shapes must keep their positions.
TEST(AverageLinkage, TiesGoToTheLowerPositions) {
  std::vector<std::vector<double>> d(4, std::vector<double>(4, 0.5));
  EXPECT_EQ(averageLinkageOrder(matrixOf(d)), (std::vector<int>{0, 1, 2, 3}));
}

// --- Cache files -------------------------------------------------------------------------------

PreparedShape smallPreparation() {
  // A preparation that passes the loader's checks, so a test can break one value and know which
  // check answers. The base points lie below the 12 vertices, and vertex 4 occurs twice because a
  // vertex may be sampled again.
  PreparedShape shape;
  shape.vertexCount = 12;
  shape.edgeCount = 30;
  shape.faceCount = 20;
  shape.diameter = 3.25;
  // 0.1 / 3 has no short decimal form, so a cache that rounded its numbers would be caught by the
  // exact comparison in expectSame.
  shape.avgEdgeLength = 0.1 / 3;
  shape.epsilon = shape.avgEdgeLength / kEpsilonDivisor;
  shape.basePoints = {4, 11, 4};
  shape.diagrams = {{{0.0, 1.0}, {0.125, 0.75}},
                    {{0.0, 0.875}},
                    {{0.1, 0.3}, {0.0, 0.9}, {0.2, 0.7}}};
  // The first numH0s[k] points of diagram k are its H0 points and the rest are H1. The third
  // diagram has 3 points, of which 2 are H0 and (0.2, 0.7) is H1.
  shape.numH0s = {2, 1, 2};
  return shape;
}

// Returns the same values on each call, so saves and loads within a test meet under the same file
// name.
PreparationKey smallKey() { return {0x0123456789abcdefull, 4096, 99, 0.1}; }

// Compares field by field, so a failure names the field. A field added to PreparedShape has to be
// added here too, or the cache could lose it without a failing test.
void expectSame(const PreparedShape& a, const PreparedShape& b) {
  EXPECT_EQ(a.vertexCount, b.vertexCount);
  EXPECT_EQ(a.edgeCount, b.edgeCount);
  EXPECT_EQ(a.faceCount, b.faceCount);
  EXPECT_EQ(a.diameter, b.diameter);
  EXPECT_EQ(a.avgEdgeLength, b.avgEdgeLength);
  EXPECT_EQ(a.epsilon, b.epsilon);
  EXPECT_EQ(a.infinity, b.infinity);
  EXPECT_EQ(a.basePoints, b.basePoints);
  EXPECT_EQ(a.diagrams, b.diagrams);
  EXPECT_EQ(a.numH0s, b.numH0s);
}

TEST(CacheFile, GivesBackThePreparationBitForBit) {
  ScratchDir dir;
  // A missing file is the normal case of a shape not yet prepared: it gives an empty optional, not
  // an exception.
  EXPECT_FALSE(loadPreparation(dir.path(), smallKey()).has_value());
  savePreparation(dir.path(), smallKey(), smallPreparation());
  const std::optional<PreparedShape> loaded = loadPreparation(dir.path(), smallKey());
  ASSERT_TRUE(loaded.has_value());
  expectSame(*loaded, smallPreparation());
}

// The file with its format field set to `version` and its checksum made to match again.
std::string reformatted(std::string bytes, size_t formatOffset, char version) {
  // Sets one byte of the format field; the versions used here are small enough to fit in it.
  bytes[formatOffset] = version;
  // The checksum is the last 8 bytes of the file and covers what comes before it. The format byte
  // has to be changed first, or the sum would be taken over the old content.
  const size_t body = bytes.size() - sizeof(uint64_t);
  uint64_t sum = checksumOf(bytes, body);
  // Stores the sum with its lowest byte first, the layout in which the loader reads it.
  for (size_t i = 0; i < sizeof sum; ++i, sum >>= 8)
    bytes[body + i] = static_cast<char>(sum & 0xff);
  return bytes;
}

// Spoils a saved file in one way per case and checks which reason is given. The message has to
// begin with the path and tell the user to delete the file.
TEST(CacheFile, RefusesEveryFileThatIsNotThisKeysPreparation) {
  struct RefusalCase {
    const char* name;
    std::function<void(std::string&)> spoil;  // changes the saved bytes
    const char* message;
  };
  // The format field directly follows the file's opening line, so that line's length is the
  // field's offset.
  const size_t format = std::string("varnholt-matrix preparation\n").size();
  // The cases fix the order of the checks. Without the opening line the file is foreign. With it,
  // the checksum comes before the version: a flipped byte in the format field counts as damage,
  // and another version is named as such only when the checksum matches.
  const RefusalCase cases[] = {
      {"foreign file", [](std::string& b) { b = "OFF\n3 1 0\n"; },
       "is not a varnholt-matrix preparation"},
      {"empty file", [](std::string& b) { b.clear(); },
       "is not a varnholt-matrix preparation"},
      {"other format version", [&](std::string& b) { b = reformatted(b, format, 7); },
       "was written in preparation format 7; this program reads format 2"},
      {"a byte of the format flipped", [&](std::string& b) { b[format + 2] ^= 0x01; },
       "is damaged (its checksum does not match)"},
      {"one byte flipped", [](std::string& b) { b[b.size() / 2] ^= 0x10; }, "is damaged"},
      {"cut short", [](std::string& b) { b.resize(b.size() - 20); }, "is damaged"},
      {"only the magic", [&](std::string& b) { b.resize(format + 2); }, "is damaged"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    // A new directory and a newly saved file for each case, so one case's damage does not carry
    // over to the next.
    savePreparation(dir.path(), smallKey(), smallPreparation());
    const std::string path = dir.file(preparationFileName(smallKey()));
    std::string bytes = readFile(path);
    c.spoil(bytes);
    dir.write(preparationFileName(smallKey()), bytes);
    try {
      loadPreparation(dir.path(), smallKey());
      // Reached when the load did not throw. The failure is recorded and not thrown, so the
      // handler below does not catch it.
      ADD_FAILURE() << "used";
    } catch (const FileError& e) {
      const std::string message = e.what();
      // Searching backwards from position 0 can match only at the start, so this tests for a
      // prefix.
      EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
      EXPECT_NE(message.find("delete it"), std::string::npos) << message;
    }
  }
}

// The checksum proves that the bytes are those written, not that they make sense. These cases
// therefore save bad values through savePreparation itself and expect the loader's value checks to
// refuse them.
TEST(CacheFile, AFileWithAMatchingChecksumButValuesNoPreparationHasIsRefused) {
  struct ValueCase {
    const char* name;
    std::function<void(PreparedShape&)> spoil;
    const char* message;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN needs its own cases because comparisons with it are false, so a check written as "below 0
  // or above 1" would let it through. The base point 12 is the first id outside a mesh of 12
  // vertices. With a vertex count of -3, the base points themselves are what is reported.
  const ValueCase cases[] = {
      {"a NaN diagram point", [&](PreparedShape& s) { s.diagrams[1][0].second = nan; },
       "a diagram point (0, nan) that is not two heights from 0 to 1"},
      {"a point beyond the diameter", [](PreparedShape& s) { s.diagrams[0][1] = {5.0, 7.0}; },
       "a diagram point (5, 7)"},
      {"birth above death", [](PreparedShape& s) { s.diagrams[2][0] = {0.5, 0.25}; },
       "a diagram point (0.5, 0.25)"},
      {"a base point outside the mesh", [](PreparedShape& s) { s.basePoints[1] = 12; },
       "a base point outside the mesh"},
      {"an infinite diameter",
       [](PreparedShape& s) { s.diameter = std::numeric_limits<double>::infinity(); },
       "a diameter, edge length or tolerance that is not a length"},
      {"a NaN tolerance", [&](PreparedShape& s) { s.epsilon = nan; },
       "a diameter, edge length or tolerance that is not a length"},
      {"a negative vertex count", [](PreparedShape& s) { s.vertexCount = -3; },
       "a base point outside the mesh"},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    PreparedShape shape = smallPreparation();
    c.spoil(shape);
    savePreparation(dir.path(), smallKey(), shape);  // a valid checksum over the bad values
    try {
      loadPreparation(dir.path(), smallKey());
      ADD_FAILURE() << "used";
    } catch (const FileError& e) {
      const std::string message = e.what();
      // The prefix includes the opening bracket, so a value error is shown as damage with the
      // reason in brackets.
      EXPECT_EQ(message.rfind(dir.file(preparationFileName(smallKey())) + ": is damaged (", 0),
                0u) << message;
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
  }
}

// Something that exists but is no file must not be treated as a missing preparation, since the
// save that follows would fail in the same place.
TEST(CacheFile, ADirectoryInAFilesPlaceIsRefusedByName) {
  ScratchDir dir;
  const std::string path = dir.file(preparationFileName(smallKey()));
  std::filesystem::create_directory(path);
  try {
    loadPreparation(dir.path(), smallKey());
    ADD_FAILURE() << "used";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()),
              path + ": is not a file; delete it to prepare the shape again");
  }
}

// /dev/full is a Linux device whose writes fail with "no space left". Part of an output may sit in
// a buffer until the file is flushed or closed, so the writer has to check those steps too and
// still give the system's reason.
TEST(CacheFile, AFullDiskIsReportedWithItsReason) {
  try {
    writeWholeFile("/dev/full", "preparation file", std::string(1 << 16, 'x'));
    ADD_FAILURE() << "written";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot write the preparation file \"/dev/full\": No space left on device");
  }
}

// Saves a preparation under a key that differs in one field and places it under the original key's
// name. The loader must compare the key stored in the file, since the name alone does not prove
// whose preparation it is.
TEST(CacheFile, AFileOfAnotherKeyUnderThisKeysNameIsRefused) {
  // Each key field decides the preparation: one that differs makes the file another shape's.
  const std::function<void(PreparationKey&)> changes[] = {
      [](PreparationKey& k) { k.contentHash ^= 1; }, [](PreparationKey& k) { k.contentBytes += 1; },
      [](PreparationKey& k) { k.seed += 1; },
      [](PreparationKey& k) { k.delta = std::nextafter(k.delta, 1.0); }};
  for (size_t c = 0; c < std::size(changes); ++c) {
    SCOPED_TRACE("field " + std::to_string(c));
    ScratchDir dir;
    PreparationKey other = smallKey();
    changes[c](other);
    savePreparation(dir.path(), other, smallPreparation());
    // A field that is part of the file name changes it, and the file has to be moved. For a field
    // that is not, the file already lies where the load will look.
    if (preparationFileName(other) != preparationFileName(smallKey()))
      std::rename(dir.file(preparationFileName(other)).c_str(),
                  dir.file(preparationFileName(smallKey())).c_str());
    // The inner handler checks the message and throws again, so that EXPECT_THROW still sees the
    // exception and can check its type.
    EXPECT_THROW(
        try { loadPreparation(dir.path(), smallKey()); } catch (const FileError& e) {
          EXPECT_NE(std::string(e.what()).find("holds the preparation of"), std::string::npos)
              << e.what();
          throw;
        },
        FileError);
  }
}

PairResult pairResult(int i, int j, double distance);  // below, with the partial tables

// Saves a result for the key pair (a, b), loads it back, and then saves results that these two
// shapes could not have produced.
TEST(CacheFile, APairResultComesBackForItsPairAndIsRefusedOtherwise) {
  ScratchDir dir;
  const PreparationKey a = smallKey();
  PreparationKey b = smallKey();
  b.contentHash ^= 0xff;
  const PreparedShape shape = smallPreparation();  // 12 vertices, 3 base points
  PairResult result = pairResult(0, 1, 0.375);
  result.firstVertex = 4;
  result.secondVertex = 11;
  result.firstBaseCount = result.secondBaseCount = 3;
  EXPECT_FALSE(loadPairResult(dir.path(), a, shape, b, shape, 0, 1).has_value());
  savePairResult(dir.path(), a, b, result);
  // The result was saved for positions 0 and 1 and is asked for at 2 and 5. The positions come
  // from the caller and not from the file, so a stored pair stays usable when the collection
  // changes its order.
  const std::optional<PairResult> loaded = loadPairResult(dir.path(), a, shape, b, shape, 2, 5);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->distance, 0.375);
  EXPECT_EQ(loaded->first, 2);
  EXPECT_EQ(loaded->second, 5);
  EXPECT_EQ(loaded->comparisons, result.comparisons);
  // The other order is another pair: the first shape is G1.
  EXPECT_FALSE(loadPairResult(dir.path(), b, shape, a, shape, 0, 1).has_value());

  struct PairCase {
    const char* name;
    std::function<void(PairResult&)> spoil;
    const char* message;
  };
  // The limits come from the shapes passed to the load: vertex 12 is outside a mesh of 12, and a
  // count of 4 contradicts the 3 base points of smallPreparation.
  const PairCase cases[] = {
      {"a distance above 1", [](PairResult& r) { r.distance = 1.5; }, "cannot give"},
      {"a NaN distance",
       [](PairResult& r) { r.distance = std::numeric_limits<double>::quiet_NaN(); },
       "cannot give"},
      {"a vertex outside the mesh", [](PairResult& r) { r.secondVertex = 12; }, "cannot give"},
      {"other base-point counts", [](PairResult& r) { r.firstBaseCount = 4; }, "cannot give"},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Works on a copy, so each case differs from the good result in a single field. Saving it
    // replaces the file of the case before.
    PairResult spoilt = result;
    c.spoil(spoilt);
    savePairResult(dir.path(), a, b, spoilt);
    try {
      loadPairResult(dir.path(), a, shape, b, shape, 0, 1);
      ADD_FAILURE() << "used";
    } catch (const FileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("delete it to search the pair again"),
                std::string::npos);
    }
  }
  const std::string path = dir.file(pairResultFileName(a, b));
  std::string bytes = readFile(path);
  // One flipped bit, with the stored checksum left as it was, must be enough for a refusal.
  bytes[bytes.size() / 2] ^= 0x04;
  dir.write(pairResultFileName(a, b), bytes);
  EXPECT_THROW(loadPairResult(dir.path(), a, shape, b, shape, 0, 1), FileError);
}

// A path that does not exist and a path to a plain file are both refused; the check does not
// create the directory.
TEST(CacheFile, TheDirectoryMustExist) {
  ScratchDir dir;
  EXPECT_THROW(checkCacheDirectory(dir.file("missing")), FileError);
  EXPECT_THROW(checkCacheDirectory(dir.write("plain", "x")), FileError);
  EXPECT_NO_THROW(checkCacheDirectory(dir.path()));
}

// --- Partial tables ----------------------------------------------------------------------------

RunDescription threeShapes() {
  // One draw of three shapes. The names contain a comma and a blank to test quoting and splitting,
  // and the last numbers, 40, 50 and 60, are the vertex counts that limit the vertex ids in a
  // table.
  return {0.1, 5, 1, {{"a", 1, 10, 40}, {"b, with comma", 2, 20, 50}, {"c d", 3, 30, 60}}};
}

// The fields get different values, so swapped columns show up. The vertex ids stay below the
// counts in threeShapes, and the comparison count is beyond 32 bits, so a narrower type on the way
// would be noticed.
PairResult pairResult(int i, int j, double distance) {
  PairResult pair;
  pair.first = i;
  pair.second = j;
  pair.distance = distance;
  pair.firstVertex = 10 + i;
  pair.secondVertex = 20 + j;
  pair.firstBaseCount = 3;
  pair.secondBaseCount = 4;
  pair.comparisons = 1234567890123ll;
  return pair;
}

// Writes the pairs as the table's only draw and returns the path. A second call with the same name
// in the same directory replaces the file.
std::string writePartial(const ScratchDir& dir, const std::string& name, const RunDescription& run,
                         Shard shard, const std::vector<PairResult>& pairs) {
  std::ostringstream text;
  writePartialTable(text, {"", run, shard, {pairs}});
  return dir.write(name, text.str());
}

TEST(PartialTables, MergeBackIntoTheMatrixWithTheSameBits) {
  ScratchDir dir;
  const double third = 1.0 / 3;
  // The second shard's table comes first, so the merge has to place pairs by their positions and
  // not by the order of the tables.
  const std::vector<PartialTable> tables = {
      readPartialTable(writePartial(dir, "2", threeShapes(), {2, 2}, {pairResult(1, 2, 0.0)})),
      readPartialTable(writePartial(dir, "1", threeShapes(), {1, 2},
                                    {pairResult(0, 1, third), pairResult(0, 2, 0.1 + 0.2)}))};
  const DistanceMatrix matrix = mergePartialTables(tables);
  EXPECT_EQ(matrix.at(0, 1), third);
  // Asked for with the larger position first: the matrix is symmetric although a pair is stored
  // once.
  EXPECT_EQ(matrix.at(2, 0), 0.1 + 0.2);
  EXPECT_EQ(matrix.at(1, 1), 0.0);
  EXPECT_EQ(matrix.pairs()[0].comparisons, 1234567890123ll);
  std::ostringstream csv, table;
  writeMatrixCsv(csv, matrix);
  // Numbers appear with as many digits as are needed to read back the same double, which is why
  // 0.1 + 0.2 ends in 4. A name with a comma is quoted, one with a blank is not.
  EXPECT_EQ(csv.str(),
            ",a,\"b, with comma\",c d\n"
            "a,0,0.3333333333333333,0.30000000000000004\n"
            "\"b, with comma\",0.3333333333333333,0,0\n"
            "c d,0.30000000000000004,0,0\n");
  writePairTable(table, matrix);
  // The line after the header is the pair (0, 1): vertices 10 + 0 and 20 + 1, then the two
  // base-point counts and the comparisons.
  EXPECT_EQ(matrix_test::lines(table.str())[1],
            "a,\"b, with comma\",0.3333333333333333,10,21,3,4,1234567890123");
}

TEST(PartialTables, MergeRefusesTablesThatDoNotMakeOneMatrix) {
  struct MergeCase {
    const char* name;
    std::vector<std::pair<RunDescription, std::vector<PairResult>>> tables;  // shard i of n
    const char* message;
  };
  RunDescription otherSeed = threeShapes();
  otherSeed.seed = 6;
  RunDescription otherDelta = threeShapes();
  otherDelta.delta = 0.2;
  RunDescription otherMesh = threeShapes();
  otherMesh.shapes[2].contentHash = 4;
  const std::vector<PairResult> all = {pairResult(0, 1, 0.5), pairResult(0, 2, 0.5),
                                       pairResult(1, 2, 0.5)};
  // Pairs (0, 1) and (0, 2) belong to shard 1 of 2 and (1, 2) to shard 2, so the missing (a, c d)
  // is traced to shard 1/2. A repeated pair is refused even with an equal distance. The tables of
  // another run hold no pairs, so the run descriptions alone must cause the refusal.
  const MergeCase cases[] = {
      {"a pair missing", {{threeShapes(), {all[0], all[2]}}},
       "1 of 3 pairs are missing, the first (a, c d) of shard 1/2"},
      {"a pair twice", {{threeShapes(), all}, {threeShapes(), {all[1]}}},
       "the pair (a, c d) is present more than once"},
      {"another seed", {{threeShapes(), all}, {otherSeed, {}}}, "belongs to another run than"},
      {"another mesh", {{threeShapes(), all}, {otherMesh, {}}}, "(the meshes differ)"},
      {"another delta", {{threeShapes(), all}, {otherDelta, {}}}, "(delta differs)"},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::vector<PartialTable> tables;
    for (size_t t = 0; t < c.tables.size(); ++t)
      tables.push_back(readPartialTable(writePartial(dir, std::to_string(t), c.tables[t].first,
                                                     {1, 2}, c.tables[t].second)));
    try {
      mergePartialTables(tables);
      ADD_FAILURE() << "merged";
    } catch (const MatrixError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// A run without shapes has no pairs, so a merge would find none missing. The refusal has to come
// from the reader.
TEST(PartialTables, ATableOfNoShapesIsRefused) {
  ScratchDir dir;
  const std::string path = writePartial(dir, "empty", {0.1, 5, 1, {}}, {1, 1}, {});
  EXPECT_THROW(readPartialTable(path), MatrixError);
}

TEST(PartialTables, AnUnfinishedTableIsRefusedWithItsLine) {
  ScratchDir dir;
  std::string text = readFile(writePartial(dir, "whole", threeShapes(), {1, 1},
                                           {pairResult(0, 1, 0.5), pairResult(0, 2, 0.5)}));
  const std::string cut = dir.write("cut", text.substr(0, text.rfind("0 2 ")));
  try {
    readPartialTable(cut);
    ADD_FAILURE() << "read";
  } catch (const MatrixError& e) {
    EXPECT_EQ(std::string(e.what()),
              cut + ": line 12: ends early; the shard that wrote it did not finish");
  }
}

// On Linux a directory can be opened for reading and fails at the first read, so without its own
// check it could look like an empty or unfinished table.
TEST(PartialTables, ADirectoryIsRefusedAsADirectory) {
  ScratchDir dir;
  try {
    readPartialTable(dir.path());
    ADD_FAILURE() << "read";
  } catch (const MatrixError& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot open the partial table \"" + dir.path() + "\": Is a directory");
  }
}

// The table's text with its checksum line made to match again, as an editor who knows the
// checksum would leave it: only the value checks stand between such a table and the matrix.
std::string withMatchingChecksum(const std::string& text) {
  // The checksum covers the text before its own line. Searching from the end finds the real line
  // even if the word occurs earlier, for instance in a shape's name.
  const size_t line = text.rfind("checksum ");
  const std::string body = text.substr(0, line);
  return body + "checksum " + hex64(checksumOf(body, body.size())) + "\nend\n";
}

// Edits one saved table per case and expects the error to name the path, the line and the value at
// fault.
TEST(PartialTables, ValuesOutOfTheirRangeAndDamagedTablesAreRefusedWithTheirLine) {
  struct ValueCase {
    const char* name;
    std::string from, to;  // the first `from` in the table becomes `to`
    bool fixChecksum;
    const char* message;
  };
  // Line 11 is the pair 0 1: "0 1 0 0.5 10 21 3 4 1234567890123".
  const ValueCase cases[] = {
      {"nan", "0 1 0 0.5 ", "0 1 0 nan ", true,
       "line 11: expected a distance from 0 to 1, found 'nan'"},
      {"above 1", "0 1 0 0.5 ", "0 1 0 2.5 ", true, "line 11: expected a distance from 0 to 1"},
      {"negative", "0 1 0 0.5 ", "0 1 0 -0.5 ", true, "line 11: expected a distance from 0 to 1"},
      {"infinite", "0 1 0 0.5 ", "0 1 0 inf ", true, "line 11: expected a distance from 0 to 1"},
      {"vertex -1", "0.5 10 21", "0.5 -1 21", true,
       "line 11: the vertex id -1 is outside a (vertices 0 to 39)"},
      {"vertex beyond the mesh", "0.5 10 21", "0.5 10 999999999", true,
       "line 11: the vertex id 999999999 is outside b, with comma (vertices 0 to 49)"},
      {"no base points", "0.5 10 21 3 4", "0.5 10 21 0 4", true,
       "line 11: expected a base-point count above 0, found '0'"},
      {"another draw", "0 1 0 0.5", "0 1 1 0.5", true,
       "line 11: the draw 1 is not one of the run's draws 0 to 0"},
      {"an edited value", "0 1 0 0.5 ", "0 1 0 0.25 ", false,
       "line 13: the checksum does not match"},
      {"format 1", "format 2", "format 1", false,
       "line 1: was written in partial table format 1; this program reads format 2"},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string text = readFile(writePartial(dir, "t", threeShapes(), {1, 1},
                                             {pairResult(0, 1, 0.5), pairResult(0, 2, 0.5)}));
    const size_t at = text.find(c.from);
    // Stops the test if the table's layout has changed and the text to edit is no longer there;
    // replace would otherwise be given an invalid position.
    ASSERT_NE(at, std::string::npos);
    text.replace(at, c.from.size(), c.to);
    const std::string path = dir.write("t", c.fixChecksum ? withMatchingChecksum(text) : text);
    try {
      readPartialTable(path);
      ADD_FAILURE() << "read";
    } catch (const MatrixError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(path + ": " + c.message, 0), 0u) << e.what();
    }
  }
}

// --- Diagram files -----------------------------------------------------------------------------

Diagram readPoints(const std::string& path) {
  // Reads lines of the form "birth death". The checks are EXPECTs because gtest's ASSERTs need a
  // function that returns void.
  Diagram points;
  for (const std::string& line : matrix_test::lines(readFile(path))) {
    const size_t space = line.find(' ');
    double birth = 0, death = 0;
    EXPECT_TRUE(parseExact(line.substr(0, space), birth) &&
                parseExact(line.substr(space + 1), death))
        << line;
    EXPECT_LE(birth, death) << line;
    points.emplace_back(birth, death);
  }
  return points;
}

// Exports a real shape's diagrams and reads them back in both forms, a pair of files per base
// point and one table, comparing each with the prepared shape in memory.
TEST(DiagramFiles, ReadBackAsTheStoredDiagramsWithTheEssentialPairLastInH0) {
  ScratchDir dir;
  const ShapeEntry torus = entryOf("torus.off", 0);
  const PreparedShape prepared = prepareShape(torus, kDelta, kSeed);
  {
    StagedFiles staged;
    exportDiagrams(dir.path(), torus, prepared, staged);
    // The commit comes before the reads below, which look for the files under their final names.
    staged.commit();
  }
  const std::vector<std::string> index =
      matrix_test::lines(readFile(dir.file("torus.off/base_points.csv")));
  ASSERT_EQ(index.size(), prepared.basePoints.size() + 1);
  // At least 10 base points make sure that numbers with two digits occur, and fewer than 100 keep
  // the names within the two digits that "%02zu" gives, from base00 to base99 at most.
  ASSERT_GE(prepared.basePoints.size(), 10u) << "two-digit numbers below";
  ASSERT_LT(prepared.basePoints.size(), 100u);
  EXPECT_EQ(index[0], "base_point,vertex,h0_points,h1_points");
  for (size_t r = 0; r < prepared.basePoints.size(); ++r) {
    SCOPED_TRACE("base point " + std::to_string(r));
    char stem[32];
    std::snprintf(stem, sizeof stem, "base%02zu", r);
    Diagram whole = readPoints(dir.file("torus.off/" + std::string(stem) + "_H0.txt"));
    ASSERT_FALSE(whole.empty());
    // An essential pair is born at height 0. The export writes it as the last H0 point, so a
    // reader can find it without a marker.
    EXPECT_EQ(whole.back().first, 0.0);  // the essential pair
    const Diagram h1 = readPoints(dir.file("torus.off/" + std::string(stem) + "_H1.txt"));
    // A stored diagram is its H0 points followed by its H1 points, so joining the two files in
    // this order must give it back exactly, order included.
    whole.insert(whole.end(), h1.begin(), h1.end());
    EXPECT_EQ(whole, prepared.diagrams[r]);
  }
  // The same points in one table: base, dimension, birth, death.
  const std::vector<std::string> table =
      matrix_test::lines(readFile(dir.file("torus.off/diagrams.csv")));
  ASSERT_EQ(table.size(), static_cast<size_t>(prepared.diagramPoints()) + 1);
  EXPECT_EQ(table[0], "base,dimension,birth,death");
  // Starts after the header and keeps running across base points, since the table lists the
  // diagrams one after another without gaps.
  size_t line = 1;
  for (size_t r = 0; r < prepared.diagrams.size(); ++r)
    for (size_t p = 0; p < prepared.diagrams[r].size(); ++p, ++line)
      EXPECT_EQ(table[line], std::to_string(r) + "," +
                                 (p < static_cast<size_t>(prepared.numH0s[r]) ? "0," : "1,") +
                                 formatExact(prepared.diagrams[r][p].first) + "," +
                                 formatExact(prepared.diagrams[r][p].second));
}

// --- Progress line -----------------------------------------------------------------------------

TEST(ProgressLine, CountsEachStageAndLeavesNothingBehind) {
  std::ostringstream terminal;
  {
    // The inner block ends the line's life before the output is examined, because clearing the
    // line is the destructor's work.
    ProgressLine progress(terminal, true);
    // Three meshes to read, two shapes to prepare and one pair to search: the totals after the
    // slashes in the text below.
    progress.setTotals(3, 2, 1);
    progress.start(ProgressLine::Stage::Reading);
    progress.advance();
    progress.start(ProgressLine::Stage::Preparing);
  }
  const std::string shown = terminal.str();
  const std::string first =
      "\rvarnholt-matrix: meshes read 0/3, shapes prepared 0/2, pairs done 0/1";
  EXPECT_EQ(shown.rfind(first, 0), 0u) << shown;
  const std::string second = "\rvarnholt-matrix: meshes read 1/3, shapes prepared 0/2";
  EXPECT_NE(shown.find(second), std::string::npos) << shown;
  // The line is covered with blanks and the cursor put back at its start.
  const size_t lastReturn = shown.rfind('\r', shown.size() - 2);
  EXPECT_EQ(shown.back(), '\r');
  // From the last carriage return but one, the first character that is not a blank must be the
  // final return, so nothing of the old text remains visible.
  EXPECT_EQ(shown.find_first_not_of(' ', lastReturn + 1), shown.size() - 1);
}

TEST(ProgressLine, GivesNoTimeLeftBeforeAsManyItemsAreDoneAsRunAtOnce) {
  std::ostringstream terminal;
  ProgressLine progress(terminal, true);
  progress.setTotals(2, 2, 10);
  // A total of 100 units of work with 3 items running at once. The estimate has to wait until 3
  // items are finished.
  progress.start(ProgressLine::Stage::Searching, 100.0, 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));  // past the redraw interval
  progress.advance(40.0);
  progress.advance(30.0);
  // Two items are done, 70 of the 100 units, but 2 is below 3, so no time is shown even though
  // most of the work is over.
  EXPECT_EQ(terminal.str().find("left"), std::string::npos) << terminal.str();
  // Waits past the redraw interval again, or the third item might not be drawn and the text below
  // would be missing for that reason alone.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  progress.advance(10.0);
  EXPECT_NE(terminal.str().find("left searching"), std::string::npos) << terminal.str();
}

// With output going to a file or a pipe, neither the counts nor the blanks of the final clearing
// may appear, so the check comes after the destructor has run.
TEST(ProgressLine, ShowsNothingWhenNotOnATerminal) {
  std::ostringstream terminal;
  {
    ProgressLine progress(terminal, false);
    progress.setTotals(3, 2, 1);
    progress.start(ProgressLine::Stage::Searching);
    progress.advance();
  }
  EXPECT_EQ(terminal.str(), "");
}

}  // namespace
