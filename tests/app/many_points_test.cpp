// Diagrams with many points: a perforated plate, whose every hole is a cycle, against itself.
// Its diagrams hold some 840 one-dimensional points each; a bottleneck distance that held all
// costs of two such diagrams (and sorted them) took minutes and 1.5 GB here.
#include "run_binary.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kPlateScript = std::string(VARNHOLT_SOURCE_DIR) + "/scripts/make_plate.py";
const std::string kFrozenClock = "2026-03-14 15:09:26";
const char* const kPlateSide = "60";  // 3,600 vertices
const long kMemoryBoundKB = 1L << 20;  // 1 GB
const char* const kHangSeconds = "300";  // a guard, not a measurement

// The peak resident memory of the largest child process this test has waited for, in KB.
long largestChildKB() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss;
}

TEST(DiagramsWithManyPoints, APerforatedPlateAgainstItselfRunsWithinAGigabyte) {
  ScratchDir dir;
  const std::string plate = dir.file("plate.off");
  const RunResult made = runCommand("/usr/bin/python3", {kPlateScript, kPlateSide, plate});
  ASSERT_EQ(made.exitStatus, 0) << made.err;

  std::vector<std::string> command = {kHangSeconds};
  const std::vector<std::string> clock = frozenClockPrefix(kFrozenClock);
  command.insert(command.end(), clock.begin(), clock.end());
  const std::string result = dir.file("result.txt");
  command.insert(command.end(), {VARNHOLT_BINARY, "-g", plate, "-G", plate, "-d", "0.1", "-D",
                                 "0.1", "-r", result});
  const RunResult run = runCommand("timeout", command);

  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.rfind("Varnholt Distance: ", 0), 0u) << run.out;
  const std::vector<std::string> written = lines(readFile(result));
  ASSERT_EQ(written.size(), 18u);
  EXPECT_EQ(written[0] + "\n", run.out);
  EXPECT_EQ(written[2], "V1: 3600");
  EXPECT_LT(largestChildKB(), kMemoryBoundKB);
}

}  // namespace
