// Under a memory limit the program uses as many threads as fit, whatever VARNHOLT_THREADS asks
// for, and gives the bytes of a run on one thread. Under a cgroup's limit (a Slurm job's --mem)
// both programs finish with the unlimited run's bytes or end with one ERROR line, never by the
// kernel's kill.
#include "run_binary.h"
#include "support/examples.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kFrozenClock = "2026-05-06 07:08:09";

// varnholt on the bumpy sphere and the torus, with `settings` in its environment, under
// `prlimit --as=addressLimit` unless that is empty, writing `result`.
RunResult runLimited(const std::vector<std::string>& settings, const std::string& addressLimit,
                     const std::string& result) {
  std::vector<std::string> command = settings;
  command.insert(command.end(), {"timeout", "60"});
  if (!addressLimit.empty()) command.insert(command.end(), {"prlimit", "--as=" + addressLimit});
  for (const std::string& word : frozenClockPrefix(kFrozenClock)) command.push_back(word);
  command.insert(command.end(), {VARNHOLT_BINARY, "-g", kExamples + "bumpy_sphere.off", "-G",
                                 kExamples + "torus.off", "-d", "0.05", "-D", "0.05", "-r",
                                 result});
  return runCommand("env", command);
}

struct LimitCase {
  const char* name;
  int limitMiB;
  std::vector<std::string> settings;
};

// A thousand threads would map 72 GiB in stacks and allocator heaps alone; each limit here
// made that many threads run out of memory.
TEST(MemoryLimit, ManyThreadsAskedForGiveTheOneThreadResult) {
  if (kAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
  if (runCommand("prlimit", {"--version"}).exitStatus != 0) GTEST_SKIP() << "no prlimit";
  ScratchDir dir;
  const std::string alone = dir.file("alone.txt");
  const RunResult oneThread = runLimited({"VARNHOLT_THREADS=1"}, "", alone);
  ASSERT_EQ(oneThread.exitStatus, 0) << oneThread.err;
  const LimitCase cases[] = {
      {"96 MiB", 96, {"VARNHOLT_THREADS=1024"}},
      {"128 MiB", 128, {"VARNHOLT_THREADS=1024"}},
      {"224 MiB", 224, {"VARNHOLT_THREADS=1024"}},
      {"128 MiB, rows streamed", 128, {"VARNHOLT_THREADS=1024", "VARNHOLT_ROWS=streamed"}},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string result = dir.file("limited.txt");
    const RunResult run = runLimited(c.settings, std::to_string(c.limitMiB << 20), result);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, oneThread.out);
    EXPECT_EQ(readFile(result), readFile(alone));
  }
}

// A memory cgroup made below this process's own for the test's runs, removed at the end: the
// cgroup v1 memory hierarchy, or cgroup v2 where the memory controller is given to groups
// below this one. reason() says why none could be made (no such hierarchy, not mounted or
// read-only, no permission).
class TestCgroup {
 public:
  explicit TestCgroup(double limitBytes) {
    std::ifstream membership("/proc/self/cgroup");
    std::string v1, v2;
    for (std::string line; std::getline(membership, line);) {
      const size_t first = line.find(':'), second = line.find(':', first + 1);
      if (second == std::string::npos) continue;
      const std::string controllers = line.substr(first + 1, second - first - 1);
      const std::string path = line.substr(second + 1);
      if (("," + controllers + ",").find(",memory,") != std::string::npos) v1 = path;
      if (line.compare(0, 3, "0::") == 0) v2 = path;
    }
    // A name of its own: the group before may still be on its way out.
    static int made = 0;
    const std::string group =
        "varnholt-test-" + std::to_string(getpid()) + "-" + std::to_string(++made);
    if (!v1.empty() && make("/sys/fs/cgroup/memory" + v1, group, "memory.limit_in_bytes")) {
    } else if (!make("/sys/fs/cgroup" + v2, group, "memory.max") &&
               !make("/sys/fs/cgroup/unified" + v2, group, "memory.max")) {
      return;
    }
    std::ofstream limit(dir_ + "/" + limitFile_);
    limit << static_cast<long long>(limitBytes) << std::flush;
    if (!limit) reason_ = "cannot set " + dir_ + "/" + limitFile_;
  }
  ~TestCgroup() {
    // The kernel lets the group go once its last process has been reaped.
    std::error_code error;
    for (int attempt = 0; !dir_.empty() && attempt < 250; ++attempt) {
      if (std::filesystem::remove(dir_, error) || !std::filesystem::exists(dir_)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  TestCgroup(const TestCgroup&) = delete;
  TestCgroup& operator=(const TestCgroup&) = delete;

  bool made() const { return reason_.empty(); }
  const std::string& reason() const { return reason_; }

  // `program` with `args`, started inside the group.
  RunResult run(const std::string& program, const std::vector<std::string>& args) const {
    std::vector<std::string> words = {"-c", "echo $$ > \"$0\" && exec \"$@\"",
                                      dir_ + "/cgroup.procs", program};
    words.insert(words.end(), args.begin(), args.end());
    return runCommand("/bin/sh", words);
  }

 private:
  bool make(const std::string& parent, const std::string& group, const std::string& limitFile) {
    std::error_code error;
    const std::string dir = parent + "/" + group;
    if (!std::filesystem::create_directory(dir, error)) {
      reason_ = "cannot make " + dir + ": " + (error ? error.message() : "it exists");
      return false;
    }
    if (!std::filesystem::exists(dir + "/" + limitFile)) {
      reason_ = dir + " has no " + limitFile + " (no memory controller there)";
      std::filesystem::remove(dir, error);
      return false;
    }
    dir_ = dir;
    limitFile_ = limitFile;
    reason_.clear();
    return true;
  }

  std::string dir_, limitFile_;
  std::string reason_ = "no memory cgroup hierarchy in /proc/self/cgroup";
};

// A grid of 400 x 400 vertices in 318,402 triangles, slightly bent: its graph and rows take
// more than 64 MiB.
std::string largeGrid() {
  constexpr int kSide = 400;
  std::ostringstream off;
  off << "OFF\n" << kSide * kSide << ' ' << 2 * (kSide - 1) * (kSide - 1) << " 0\n";
  for (int r = 0; r < kSide; ++r)
    for (int c = 0; c < kSide; ++c) off << c << ' ' << r << ' ' << (c * 7 + r * 13) % 17 << "e-4\n";
  for (int r = 0; r + 1 < kSide; ++r)
    for (int c = 0; c + 1 < kSide; ++c) {
      const int v = c + r * kSide;
      off << "3 " << v << ' ' << v + 1 << ' ' << v + kSide + 1 << "\n3 " << v << ' '
          << v + kSide + 1 << ' ' << v + kSide << '\n';
    }
  return off.str();
}

// A run either gives the unlimited run's bytes or ends with one ERROR line about memory.
void expectSameOrOutOfMemory(const RunResult& run, const RunResult& unlimited,
                             const std::vector<std::string>& outputs,
                             const std::vector<std::string>& unlimitedOutputs) {
  EXPECT_EQ(run.signal, 0) << "killed";
  if (run.exitStatus == 0) {
    EXPECT_EQ(run.out, unlimited.out);
    for (size_t k = 0; k < outputs.size(); ++k)
      EXPECT_EQ(readFile(outputs[k]), readFile(unlimitedOutputs[k])) << outputs[k];
    return;
  }
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("ERROR: ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("memory"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
}

TEST(MemoryLimit, UnderACgroupLimitBothProgramsFinishOrSayOutOfMemory) {
  if (kAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
  if (!TestCgroup(64 << 20).made())
    GTEST_SKIP() << "no memory cgroup can be made here (" << TestCgroup(64 << 20).reason()
                 << "); the test needs /sys/fs/cgroup mounted writable with the memory "
                    "controller (v1, or v2 delegated below this process's group) and root";
  ScratchDir dir;
  const std::string grid = dir.write("grid.off", largeGrid());
  const std::string torus = kExamples + "torus.off";
  const auto varnholtArgs = [&](const std::string& result) {
    std::vector<std::string> words = frozenClockPrefix(kFrozenClock);
    words.insert(words.end(), {"env", "VARNHOLT_THREADS=8", VARNHOLT_BINARY, "-g", grid, "-G",
                               torus, "-d", "0.3", "-D", "0.3", "-r", result});
    return words;
  };
  const auto matrixArgs = [&](const std::string& matrix) {
    return std::vector<std::string>{VARNHOLT_MATRIX_BINARY, "-t", "4", "-d", "0.3", "-o",
                                    matrix, grid, torus};
  };
  const auto unlimitedRun = [](std::vector<std::string> words) {
    const std::string program = words.front();
    words.erase(words.begin());
    return runCommand(program, words);
  };
  const RunResult varnholt = unlimitedRun(varnholtArgs(dir.file("alone.txt")));
  ASSERT_EQ(varnholt.exitStatus, 0) << varnholt.err;
  const RunResult matrix = unlimitedRun(matrixArgs(dir.file("alone.csv")));
  ASSERT_EQ(matrix.exitStatus, 0) << matrix.err;
  int refused = 0;
  for (int mib : {64, 128, 256}) {
    SCOPED_TRACE(std::to_string(mib) + " MiB");
    TestCgroup group(static_cast<double>(mib) * 1024 * 1024);
    ASSERT_TRUE(group.made()) << group.reason();
    std::vector<std::string> words = varnholtArgs(dir.file("limited.txt"));
    const std::string program = words.front();
    words.erase(words.begin());
    const RunResult run = group.run(program, words);
    expectSameOrOutOfMemory(run, varnholt, {dir.file("limited.txt")}, {dir.file("alone.txt")});
    words = matrixArgs(dir.file("limited.csv"));
    const RunResult matrixRun = group.run(words.front(), {words.begin() + 1, words.end()});
    expectSameOrOutOfMemory(matrixRun, matrix, {dir.file("limited.csv")}, {dir.file("alone.csv")});
    refused += (run.exitStatus == 1) + (matrixRun.exitStatus == 1);
  }
  EXPECT_GT(refused, 0) << "no limit was tight enough to test the refusal";
}

}  // namespace
