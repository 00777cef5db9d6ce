// Under a memory limit the program uses as many threads as fit, whatever VARNHOLT_THREADS asks
// for, and gives the bytes of a run on one thread.
#include "run_binary.h"
#include "support/examples.h"

#include <gtest/gtest.h>

#include <string>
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

}  // namespace
