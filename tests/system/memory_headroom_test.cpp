// What this process can still have: cgroup limits read from stand-in hierarchies, the room
// left beside what the process holds and maps, and the workers that fit it.
#include "varnholt/persistence/diagram_builder.h"
#include "varnholt/geodesics/distance_rows.h"
#include "varnholt/system/memory_headroom.h"
#include "varnholt/persistence/neighbor_table.h"
#include "run_binary.h"
#include "support/grids.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

using namespace varnholt;

// Every allocation of this test program is counted, so that a test can see the most bytes a
// piece of work had allocated at once.
namespace {
std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};
constexpr size_t kSizeHeader = alignof(std::max_align_t);
}  // namespace

void* operator new(size_t size) {
  void* block = std::malloc(size + kSizeHeader);
  if (!block) throw std::bad_alloc();
  *static_cast<size_t*>(block) = size;
  const long long live = liveBytes += static_cast<long long>(size);
  for (long long peak = peakBytes; live > peak && !peakBytes.compare_exchange_weak(peak, live);) {
  }
  return static_cast<char*>(block) + kSizeHeader;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  void* block = static_cast<char*>(p) - kSizeHeader;
  liveBytes -= static_cast<long long>(*static_cast<size_t*>(block));
  std::free(block);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kGiB = 1024.0 * kMiB;
const double kNone = std::numeric_limits<double>::infinity();

// A stand-in hierarchy: each file at its path under `root`, with its content.
void writeFiles(const ScratchDir& root,
                const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [path, content] : files) {
    std::filesystem::create_directories(std::filesystem::path(root.file(path)).parent_path());
    root.write(path, content);
  }
}

struct CgroupCase {
  const char* name;
  const char* membership;                                 // as /proc/self/cgroup reads
  std::vector<std::pair<std::string, std::string>> files;  // under the root: path, content
  double expected;
};

TEST(CgroupLimit, SmallestLimitOfTheCgroupAndItsAncestors) {
  const CgroupCase cases[] = {
      {"unified: no limit anywhere", "0::/job/step\n",
       {{"job/step/memory.max", "max\n"}, {"job/memory.max", "max\n"}}, 0},
      {"unified: the cgroup's own limit", "0::/job\n", {{"job/memory.max", "1073741824\n"}},
       kGiB},
      {"unified: a parent's limit bounds the cgroups below it", "0::/a/b/c\n",
       {{"a/b/c/memory.max", "max\n"},
        {"a/b/memory.max", "2147483648\n"},
        {"a/memory.max", "4294967296\n"}},
       2 * kGiB},
      {"unified: a child's limit below its parent's", "0::/a/b\n",
       {{"a/b/memory.max", "536870912\n"}, {"a/memory.max", "4294967296\n"}}, 512 * kMiB},
      {"unified beside the others (hybrid)", "1:cpu:/\n0::/job\n",
       {{"unified/job/memory.max", "268435456\n"}}, 256 * kMiB},
      {"v1: the memory hierarchy's limit", "9:pids:/\n4:memory:/job/task\n",
       {{"memory/job/task/memory.limit_in_bytes", "9223372036854771712\n"},
        {"memory/job/memory.limit_in_bytes", "805306368\n"}},
       768 * kMiB},
      {"v1: memory mounted with other controllers", "3:cpu,memory:/x\n",
       {{"memory/x/memory.limit_in_bytes", "104857600\n"}}, 100 * kMiB},
      {"v1 and unified both limit: the smaller", "4:memory:/x\n0::/y\n",
       {{"memory/x/memory.limit_in_bytes", "3221225472\n"}, {"y/memory.max", "2147483648\n"}},
       2 * kGiB},
      {"no memory hierarchy named", "2:cpu:/x\n", {{"memory/x/memory.limit_in_bytes", "1024\n"}},
       0},
      {"files missing or empty", "0::/gone\n4:memory:/gone\n", {{"memory.max", ""}}, 0},
      {"a path with colons", "0::/a:b\n", {{"a:b/memory.max", "1048576\n"}}, kMiB},
  };
  for (const CgroupCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir root;
    writeFiles(root, c.files);
    EXPECT_EQ(memory::cgroupMemory(c.membership, root.path()).limit, c.expected);
  }
}

// What a cgroup holds counts against its limit, less the file cache the kernel takes back
// first; of several limited levels, the one that leaves the least room bounds the process.
TEST(CgroupLimit, TheLevelThatLeavesTheLeastRoomAndWhatItHolds) {
  struct UsageCase {
    const char* name;
    const char* membership;
    std::vector<std::pair<std::string, std::string>> files;
    double limit, used;
  };
  const UsageCase cases[] = {
      {"unified: usage less the inactive file cache", "0::/job\n",
       {{"job/memory.max", "1073741824\n"}, {"job/memory.current", "536870912\n"},
        {"job/memory.stat", "anon 400000000\nfile 136870912\ninactive_file 134217728\n"}},
       kGiB, 384 * kMiB},
      {"unified: a parent nearly full bounds more than a child's lower limit", "0::/a/b\n",
       {{"a/b/memory.max", "1073741824\n"}, {"a/b/memory.current", "104857600\n"},
        {"a/memory.max", "4294967296\n"}, {"a/memory.current", "4187593113\n"}},
       4 * kGiB, 4187593113.0},
      {"unified: no usage file", "0::/job\n", {{"job/memory.max", "268435456\n"}}, 256 * kMiB, 0},
      {"v1: hierarchical usage less the hierarchical inactive file cache", "5:memory:/slurm/job\n",
       {{"memory/slurm/job/memory.limit_in_bytes", "2147483648\n"},
        {"memory/slurm/job/memory.usage_in_bytes", "1073741824\n"},
        {"memory/slurm/job/memory.stat",
         "cache 9\ninactive_file 1\ntotal_cache 536870912\ntotal_inactive_file 268435456\n"}},
       2 * kGiB, 768 * kMiB},
      {"v1: the cache larger than the usage (racing counters)", "5:memory:/j\n",
       {{"memory/j/memory.limit_in_bytes", "1048576\n"}, {"memory/j/memory.usage_in_bytes", "10\n"},
        {"memory/j/memory.stat", "total_inactive_file 20\n"}},
       kMiB, 10},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir root;
    writeFiles(root, c.files);
    const memory::GroupMemory group = memory::cgroupMemory(c.membership, root.path());
    EXPECT_EQ(group.limit, c.limit);
    EXPECT_EQ(group.used, c.used);
  }
}

struct RoomCase {
  const char* name;
  // physical, groupLimit, addressLimit, resident, mapped, available, groupUsed
  memory::Figures figures;
  double held, mapped;
};

TEST(MemoryRoom, WhatIsLeftBesideWhatTheProcessHoldsAndMaps) {
  const RoomCase cases[] = {
      {"nothing known", {0, 0, 0, 0, 0}, kNone, kNone},
      {"the machine", {16 * kGiB, 0, 0, 1 * kGiB, 3 * kGiB}, 15 * kGiB, kNone},
      {"a cgroup below the machine", {16 * kGiB, 4 * kGiB, 0, 1 * kGiB, 3 * kGiB}, 3 * kGiB,
       kNone},
      {"a cgroup limit above the machine (v1's none)", {16 * kGiB, 8e18, 0, 1 * kGiB, 0},
       15 * kGiB, kNone},
      {"an address-space limit", {16 * kGiB, 0, 2 * kGiB, 1 * kGiB, 1.5 * kGiB}, 15 * kGiB,
       0.5 * kGiB},
      {"more held than the limit", {16 * kGiB, 1 * kGiB, 1 * kGiB, 2 * kGiB, 3 * kGiB}, 0, 0},
      {"what the machine can still give, not its size",
       {16 * kGiB, 0, 0, 1 * kGiB, 3 * kGiB, 2 * kGiB, 0}, 2 * kGiB, kNone},
      {"what the cgroup holds, every process in it",
       {16 * kGiB, 4 * kGiB, 0, 1 * kGiB, 3 * kGiB, 12 * kGiB, 3.5 * kGiB}, 0.5 * kGiB, kNone},
      {"the machine fuller than the cgroup",
       {16 * kGiB, 4 * kGiB, 0, 1 * kGiB, 3 * kGiB, 0.25 * kGiB, 2 * kGiB}, 0.25 * kGiB, kNone},
      {"a cgroup fuller than its limit", {16 * kGiB, 1 * kGiB, 0, 0.5 * kGiB, 0, 8 * kGiB, 1.25 * kGiB},
       0, kNone},
  };
  for (const RoomCase& c : cases) {
    SCOPED_TRACE(c.name);
    const memory::Room room = memory::room(c.figures);
    EXPECT_EQ(room.held, c.held);
    EXPECT_EQ(room.mapped, c.mapped);
  }
}

TEST(MemoryRoom, UnderACgroupTheAddressSpaceIsBoundedByWhatTheCgroupLeaves) {
  struct BoundCase {
    const char* name;
    memory::Figures figures;
    double bound;
  };
  const BoundCase cases[] = {
      {"no cgroup limit", {16 * kGiB, 0, 0, 1 * kGiB, 3 * kGiB, 8 * kGiB, 0}, 0},
      {"a limit above the machine (v1's none)", {16 * kGiB, 8e18, 0, 1 * kGiB, 3 * kGiB, 8 * kGiB, 1 * kGiB},
       0},
      {"what it maps and the room less a sixteenth",
       {16 * kGiB, 1 * kGiB, 0, 0.25 * kGiB, 2 * kGiB, 8 * kGiB, 0.5 * kGiB},
       2 * kGiB + 0.5 * kGiB * 15 / 16},
      {"at least 4 MiB of slack", {16 * kGiB, 64 * kMiB, 0, 2 * kMiB, 20 * kMiB, 8 * kGiB, 16 * kMiB},
       20 * kMiB + 48 * kMiB - 4 * kMiB},
      {"without a usage figure, what the process holds is used",
       {16 * kGiB, 128 * kMiB, 0, 32 * kMiB, 40 * kMiB, 0, 0}, 40 * kMiB + 96 * kMiB * 15 / 16},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(memory::groupAddressLimit(c.figures), c.bound);
  }
}

struct WorkersCase {
  const char* name;
  int wanted;
  double workerBytes;
  memory::Room room;
  int expected;
};

TEST(MemoryRoom, AsManyWorkersAsFitAndAtLeastOne) {
  // A worker maps its tables, its stack and its heap's reservation, and holds only its tables.
  const double address = memory::kThreadStackBytes + memory::kThreadHeapBytes;
  const WorkersCase cases[] = {
      {"nothing bounds them", 1024, 100 * kMiB, {kNone, kNone}, 1024},
      {"held memory bounds them: 3/4 of 100 MiB in 10 MiB tables", 1024, 10 * kMiB,
       {100 * kMiB, kNone}, 7},
      {"fewer wanted than fit", 4, 10 * kMiB, {100 * kMiB, kNone}, 4},
      {"address space bounds them: stacks and heaps count",
       1024,
       10 * kMiB,
       {kNone, 8.5 * (10 * kMiB + address) / 0.75},
       8},
      {"the smaller bound counts", 1024, 10 * kMiB, {100 * kMiB, 20 * (10 * kMiB + address)}, 7},
      {"stacks alone, held memory no bound", 1024, 0, {1 * kMiB, 40 * address / 0.75}, 40},
      {"not even one fits: one", 1024, 10 * kMiB, {0, 0}, 1},
  };
  for (const WorkersCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(memory::workersWithin(c.wanted, c.workerBytes, c.room), c.expected);
  }
}

TEST(MemoryRoom, RowsAndWorkersFitTogether) {
  const double address = memory::kThreadStackBytes + memory::kThreadHeapBytes;
  // 3/4 of 400 MiB is 300 MiB: 200 MiB of rows and four workers of 25 MiB fill it.
  const memory::Room held = {400 * kMiB, kNone};
  EXPECT_TRUE(memory::fitsRoom(held, 200 * kMiB, 4, 25 * kMiB));
  EXPECT_FALSE(memory::fitsRoom(held, 200 * kMiB, 4, 26 * kMiB));
  EXPECT_FALSE(memory::fitsRoom(held, 201 * kMiB, 4, 25 * kMiB));
  // The same rows and workers fill 3/4 of this address space with the workers' stacks and heaps.
  const memory::Room mapped = {kNone, (200 * kMiB + 4 * (25 * kMiB + address)) / 0.75};
  EXPECT_TRUE(memory::fitsRoom(mapped, 200 * kMiB, 4, 25 * kMiB));
  EXPECT_FALSE(memory::fitsRoom(mapped, 200 * kMiB, 5, 25 * kMiB));
  EXPECT_TRUE(memory::fitsRoom({kNone, kNone}, 1e18, 1024, 1e15));
}

// A triangulated grid of cols x rows vertices with unequal sides: six neighbours inside, as a
// mesh has.
Graph triangulatedGrid(int cols, int rows) {
  const auto weight = [](int v, GridSide side) {
    switch (side) {
      case GridSide::Right: return 1.0 + 0.001 * ((v * 7) % 13);
      case GridSide::Down: return 1.0 + 0.001 * ((v * 5) % 11);
      case GridSide::Diagonal: break;
    }
    return 1.4 + 0.001 * (v % 7);
  };
  return gridGraph(cols, rows, 0.1, weight, true);
}

// The most bytes `work` had allocated at once beyond what was allocated before it.
template <typename Work>
double peakBytesOf(Work work) {
  const long long before = liveBytes;
  peakBytes = before;
  work();
  return static_cast<double>(peakBytes - before);
}

// The figures the thread counts are planned with hold what a worker's tables take: a larger
// table would make too many threads under a limit, and a cgroup's limit ends in a kill.
TEST(MemoryRoom, WorkerTablesTakeNoMoreThanPlanned) {
  const int cols = 300, rows = 200;
  const double vertices = cols * rows;
  Graph g = triangulatedGrid(cols, rows);
  g.computeDiameter();
  // The rows on the radix heap and on the ring of buckets, which this grid allows.
  const rows::LocalEdges radix(g.adjLists);
  const rows::LocalEdges ring(g.adjLists, g.diameter);
  ASSERT_GT(ring.ringBuckets, 0u);
  const persistence::NeighborTable neighbors(g.adjLists);
  std::vector<double> row(g.vertexNum);
  double run = 0;
  for (const rows::LocalEdges* graph : {&radix, &ring})
    run = std::max(run, peakBytesOf([&] {
      rows::LocalRunWork work(g.vertexNum);
      for (int source : {0, cols * rows / 2 + cols / 2}) {
        const double farthest = rows::runLocalShortestPaths(*graph, source, work);
        rows::copyRow(*graph, work, farthest, row.data());
      }
    }));
  const double diagram = peakBytesOf([&] {
    persistence::DiagramBuilder builder(neighbors);
    persistence::DiagramResult result;
    builder.build(0, row, 1e-9, 1e-3, result);
  });
  EXPECT_LE(run, memory::kRunBytesPerVertex * vertices) << run / vertices << " bytes per vertex";
  EXPECT_LE(diagram, memory::kDiagramBytesPerVertex * vertices)
      << diagram / vertices << " bytes per vertex";
  EXPECT_GT(run + diagram, 0.5 * (memory::kRunBytesPerVertex + memory::kDiagramBytesPerVertex) *
                               vertices)
      << "the figures are far above what the tables take";
}

// In a death-test child: exits 0 when the figures show the address-space limit just set and a
// share of it mapped.
[[noreturn]] void readAddressLimit(double limit) {
  const rlimit addressSpace = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
  if (setrlimit(RLIMIT_AS, &addressSpace) != 0) std::_Exit(2);
  const memory::Figures figures = memory::currentFigures();
  const memory::Room room = memory::currentRoom();
  const bool seen = figures.addressLimit == limit && figures.mapped > 0 &&
                    figures.mapped < limit && room.mapped == limit - figures.mapped &&
                    figures.physical > 0 && figures.resident > 0;
  std::_Exit(seen ? 0 : 1);
}

TEST(MemoryRoomDeathTest, AddressSpaceLimitIsRead) {
  if (kAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
  EXPECT_EXIT(readAddressLimit(3 * kGiB), ::testing::ExitedWithCode(0), "");
}

}  // namespace
