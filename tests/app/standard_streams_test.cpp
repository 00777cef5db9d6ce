// Runs in broken surroundings: standard descriptors closed, a standard output whose reader has
// gone. No file the program opens may take the place of a standard stream, and a distance line
// that cannot be written is a failure, reported once, with the result file complete.
#include "run_binary.h"
#include "support/examples.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr size_t kResultLines = 18;

struct SurroundingsCase {
  const char* name;
  std::vector<int> closed;
  bool brokenPipe;
  int status;
  const char* err;  // "*": not looked at (standard error is closed)
};

TEST(Surroundings, NoFileTakesThePlaceOfAStandardStream) {
  const std::string failedLine =
      "ERROR: cannot write the distance to standard output (it is in result.txt)\n";
  const SurroundingsCase cases[] = {
      {"standard output closed", {STDOUT_FILENO}, false, 1, failedLine.c_str()},
      {"a broken pipe", {}, true, 1, failedLine.c_str()},
      {"standard input closed", {STDIN_FILENO}, false, 0, ""},
      {"standard error closed", {STDERR_FILENO}, false, 0, "*"},
      {"all three closed", {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}, false, 1, "*"},
  };
  for (const SurroundingsCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    // Not under faketime: its preloaded library opens files of its own before main runs.
    RunOptions options{dir.path()};
    options.closedDescriptors = c.closed;
    options.brokenPipe = c.brokenPipe;
    const RunResult run =
        runBinary({"-g", kExamples + "octahedron.off", "-G", kExamples + "octahedron.off", "-d",
                   "0.5", "-D", "0.5", "-r", "result.txt"},
                  options);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitStatus, c.status);
    if (std::string(c.err) != "*") {
      EXPECT_EQ(run.err, c.err);
    }
    const std::vector<std::string> result = lines(readFile(dir.file("result.txt")));
    ASSERT_EQ(result.size(), kResultLines);
    EXPECT_EQ(result[0].rfind("Varnholt Distance: ", 0), 0u) << result[0];
  }
}

}  // namespace
