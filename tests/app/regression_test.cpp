// The program on real scans under a frozen clock, against golden files recorded from the first,
// plainly written version of the computation. Any change of a reported digit, a base point, the
// realising pair or an output byte fails here; so does a result that depends on the number of
// threads.
#include "run_binary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

const std::string kMeshes = std::string(VARNHOLT_SOURCE_DIR) + "/../shared/data/";
const std::string kGolden = std::string(VARNHOLT_SOURCE_DIR) + "/tests/data/golden/";
// Set to run the pairs that take more than a few seconds too.
const char* const kLargeSwitch = "VARNHOLT_REGRESSION_LARGE";

struct GoldenRun {
  const char* name;  // golden files <name>.stdout and <name>.result
  const char* first;
  const char* second;
  const char* firstDelta;
  const char* secondDelta;
  const char* clock;
  bool large;
};

const GoldenRun kRuns[] = {
    {"bull_fandisk", "bull", "fandisk", "0.05", "0.05", "2026-03-14 15:09:26", false},
    {"bunny_wuson", "bunny", "wuson", "0.1", "0.1", "2026-03-14 15:09:26", false},
    {"wuson_bunny", "wuson", "bunny", "0.05", "0.07", "2025-11-02 07:41:13", false},
    {"snowdenlo_fandisklarge", "snowden_lo", "fandisk_large", "0.1", "0.1",
     "2026-03-14 15:09:26", false},
    {"bunny00_snowdenhi", "bunny00", "snowden_hi", "0.05", "0.05", "2026-03-14 15:09:26", true},
};

// Thread counts the program is run with; empty: the variable unset, the program's default.
// The streamed rows (made twice, never held) and the partly streamed ones (the first half held)
// run with the first and the last.
const char* const kThreadSettings[] = {"1", "2", "5", ""};
const char* const kStreamedThreadSettings[] = {"1", ""};
const char* const kStreamedRowsSettings[] = {"streamed", "partly"};

// The program under `env`, so that the thread variable is set or removed for the child alone,
// with the clock stopped at the run's date.
RunResult runWithThreads(const GoldenRun& run, const std::string& threads,
                         const std::string& resultFile, const std::string& rowsSetting) {
  std::vector<std::string> args;
  if (threads.empty())
    args = {"-u", "VARNHOLT_THREADS"};
  else
    args = {"VARNHOLT_THREADS=" + threads};
  args.push_back("VARNHOLT_ROWS=" + rowsSetting);
  const std::vector<std::string> clock = frozenClockPrefix(run.clock);
  args.insert(args.end(), clock.begin(), clock.end());
  const std::vector<std::string> program = {
      VARNHOLT_BINARY, "-g", kMeshes + run.first + ".off", "-G", kMeshes + run.second + ".off",
      "-d", run.firstDelta, "-D", run.secondDelta, "-r", resultFile};
  args.insert(args.end(), program.begin(), program.end());
  return runCommand("env", args);
}

// CI sets CI=true: there the goldens must run, as they are one of the few tests that notice the
// draws changing.
bool runsInCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

TEST(Regression, RealScansGiveTheRecordedOutputWithEveryThreadCount) {
  if (!std::filesystem::is_directory(kMeshes)) {
    const std::string missing = "the real meshes are not there: expected the folder " + kMeshes +
                                " (shared/data beside the source tree)";
    if (runsInCi()) FAIL() << missing << "; CI (CI=true) must run these goldens";
    GTEST_SKIP() << missing;
  }
  const bool large = std::getenv(kLargeSwitch) != nullptr;
  ScratchDir dir;
  for (const GoldenRun& run : kRuns) {
    if (run.large && !large) continue;
    const std::string expectedOut = readFile(kGolden + run.name + ".stdout");
    const std::string expectedResult = readFile(kGolden + run.name + ".result");
    ASSERT_FALSE(expectedOut.empty()) << "missing golden file " << kGolden << run.name;
    const auto expectGolden = [&](const char* threads, const std::string& rows) {
      SCOPED_TRACE(std::string(run.name) + ", VARNHOLT_THREADS=" +
                   (*threads ? threads : "(unset)") + ", VARNHOLT_ROWS=" + rows);
      const std::string resultFile = dir.file(std::string(run.name) + ".result");
      const RunResult result = runWithThreads(run, threads, resultFile, rows);
      ASSERT_EQ(result.exitStatus, 0) << result.err;
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.out, expectedOut);
      EXPECT_EQ(readFile(resultFile), expectedResult);
    };
    for (const char* threads : kThreadSettings) expectGolden(threads, "");
    for (const char* rows : kStreamedRowsSettings)
      for (const char* threads : kStreamedThreadSettings) expectGolden(threads, rows);
  }
  if (!large) std::cout << "pairs marked large skipped; set " << kLargeSwitch << " to run them\n";
}

}  // namespace
