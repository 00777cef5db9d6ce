// Shards on one machine through GNU parallel, sharing one cache, merged into the matrix that a
// single process writes, byte for byte; merge refuses tables that leave out or repeat pairs.
#include "matrix_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace {

namespace fs = std::filesystem;
using matrix_test::example;
using matrix_test::readFile;
using matrix_test::runMatrix;

// Each test gets its own scratch directory, in which the fixture has GNU parallel run one matrix
// process per shard over the same mesh list and cache, each writing a partial table. The tests
// then pass chosen tables to the merge command: the full set must reproduce the files of an
// unsharded run, while an incomplete or repeated set must end with status 1 and a precise message.
// The shards must finish before any merge, since their tables are its input.
constexpr int kShards = 4;

// Four meshes give 4 * 3 / 2 = 6 unordered pairs, the number that the cache count and the "of 6
// pairs" message below rely on.
std::vector<std::string> meshes() {
  return {example("sphere.off"), example("torus.off"), example("bumpy_sphere.off"),
          example("octahedron.off")};
}

std::string listFile(const ScratchDir& dir) {
  // The comment and the blank line must not count as meshes, or the pairs would no longer match
  // those of the single run.
  std::string list = "# the collection\n\n";
  for (const std::string& mesh : meshes()) list += mesh + "\n";
  return dir.write("meshes.txt", list);
}

// Must agree with the "part{}.txt" pattern given to parallel, where {} becomes the shard number
// from 1 to kShards.
std::string partial(const ScratchDir& dir, int shard) {
  return dir.file("part" + std::to_string(shard) + ".txt");
}

// The command of the README: one varnholt-matrix per shard, {} the shard's number.
RunResult runShardsInParallel(const ScratchDir& dir) {
  const std::string shards = std::to_string(kShards);
  // All shards run at once, and the first failure stops the rest and makes parallel's own status
  // nonzero. The words after ":::" are the values put in place of {}.
  std::vector<std::string> args = {"--will-cite", "--halt", "now,fail=1", "-j", shards,
                                   VARNHOLT_MATRIX_BINARY, "-d", "0.1", "-l", listFile(dir),
                                   "--cache", dir.file("cache"), "--shard", "{}/" + shards,
                                   "--partial", dir.file("part{}.txt"), ":::"};
  for (int s = 1; s <= kShards; ++s) args.push_back(std::to_string(s));
  return runCommand("parallel", args);
}

RunResult merge(const ScratchDir& dir, const std::vector<int>& shards) {
  std::vector<std::string> args = {"merge", "-o", dir.file("merged.csv"), "-p",
                                   dir.file("merged-pairs.csv"), "--heatmap",
                                   dir.file("merged.svg")};
  for (int s : shards) args.push_back(partial(dir, s));
  return runMatrix(args);
}

class ShardsThroughParallel : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir.file("cache"));
    const RunResult shards = runShardsInParallel(dir);
    // 127 is what the child in runCommand exits with when exec fails.
    ASSERT_NE(shards.exitStatus, 127) << "GNU parallel is missing: bash scripts/setup.sh";
    ASSERT_EQ(shards.exitStatus, 0) << shards.out << shards.err;
  }
  ScratchDir dir;
};

TEST_F(ShardsThroughParallel, MergeToTheSingleProcessMatrixByteForByte) {
  // The distance option "-d 0.1" must equal that of the shards for the bytes to match.
  std::vector<std::string> single = {"-d", "0.1", "-o", dir.file("single.csv"), "-p",
                                     dir.file("single-pairs.csv"), "--heatmap",
                                     dir.file("single.svg")};
  for (const std::string& mesh : meshes()) single.push_back(mesh);
  const RunResult alone = runMatrix(single);
  ASSERT_EQ(alone.exitStatus, 0) << alone.err;

  // Partial tables in any order.
  const RunResult merged = merge(dir, {3, 1, 4, 2});
  ASSERT_EQ(merged.exitStatus, 0) << merged.err;
  EXPECT_EQ(merged.out + merged.err, "");
  EXPECT_EQ(readFile(dir.file("merged.csv")), readFile(dir.file("single.csv")));
  EXPECT_EQ(readFile(dir.file("merged-pairs.csv")), readFile(dir.file("single-pairs.csv")));
  EXPECT_EQ(readFile(dir.file("merged.svg")), readFile(dir.file("single.svg")));
  // The shards left every shape's preparation in the shared cache once.
  EXPECT_EQ(matrix_test::filesEndingIn(dir.file("cache"), ".prep").size(), 4u);
  // One file per pair, however the pairs were split among the shards.
  EXPECT_EQ(matrix_test::filesEndingIn(dir.file("cache"), ".pair").size(), 6u);
}

TEST_F(ShardsThroughParallel, MergeRefusesAMissingShardAndARepeatedOne) {
  const RunResult missing = merge(dir, {1, 2, 4});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_TRUE(std::regex_match(missing.err, std::regex("ERROR: \\d+ of 6 pairs are missing, the "
                                                       "first \\(\\w+, \\w+\\) of shard 3/4; give "
                                                       "the partial tables of every shard\n")))
      << missing.err;
  // Every shard is present, so only the repeated table of shard 2 can cause the refusal.
  const RunResult twice = merge(dir, {1, 2, 3, 4, 2});
  EXPECT_EQ(twice.exitStatus, 1);
  EXPECT_TRUE(std::regex_match(twice.err, std::regex("ERROR: the pair \\(\\w+, \\w+\\) is present "
                                                     "more than once: in \\S*part2.txt and in "
                                                     "\\S*part2.txt\n")))
      << twice.err;
}

}  // namespace
