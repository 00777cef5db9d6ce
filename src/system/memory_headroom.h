// The memory this process can still have: what decides whether the distance rows are held and
// how many threads get working tables. A Slurm job's --mem (a cgroup's limit) and `ulimit -v`
// (the address-space limit) bound it as much as the machine does.
#pragma once

#include <cstddef>
#include <string>

namespace varnholt {

namespace memory {

// The figures the room is made from, in bytes; 0 where one cannot be told or no limit is set.
struct Figures {
  double physical = 0;      // the machine's memory
  double groupLimit = 0;    // the smallest limit of this process's cgroup and its ancestors
  double addressLimit = 0;  // the address-space limit (RLIMIT_AS)
  double resident = 0;      // what this process holds in memory now
  double mapped = 0;        // what this process maps now: its share of the address-space limit
};

// What this process can still have, in bytes: infinity where no figure bounds it, never below 0.
struct Room {
  double held;    // in memory: the machine's memory or its cgroups' limit, less what it holds
  double mapped;  // in address space: the address-space limit less what it maps
  double smaller() const { return held < mapped ? held : mapped; }
};
Room room(const Figures& figures);

// The smallest memory limit set on the cgroups named in `membership` (the content of
// /proc/self/cgroup) or on any of their ancestors, read from the hierarchies mounted under
// `root` (/sys/fs/cgroup): cgroup v2's memory.max ("max": none) at `root` or `root`/unified,
// cgroup v1's memory.limit_in_bytes at `root`/memory. 0 where no limit can be read.
double cgroupLimitBytes(const std::string& membership, const std::string& root);

// This process's figures now (all 0 where the platform does not tell them).
Figures currentFigures();

// room(currentFigures()).
Room currentRoom();

// A worker thread's own tables are held and mapped; its stack (the usual 8 MB default) and, on
// Linux, the heap glibc's allocator reserves for it (64 MB) are address space only.
constexpr double kThreadStackBytes = 8.0 * 1024 * 1024;
#if defined(_WIN32)
constexpr double kThreadHeapBytes = 0;
#else
constexpr double kThreadHeapBytes = 64.0 * 1024 * 1024;
#endif

// The bytes per vertex of one worker's tables, measured with room to spare (a streamed worker,
// which holds all three, takes about 62 bytes per vertex on real scans; memory_headroom_test
// holds these figures above what the tables allocate):
// a shortest-path run's queue places, states and distances (13 bytes) and its queue's entries;
constexpr double kRunBytesPerVertex = 24;
// a diagram builder's neighbour lists in rank order (about 6 neighbours of 4 bytes on a mesh),
// order, union-find and sweep tables (40 bytes in all) and its pair lists;
constexpr double kDiagramBytesPerVertex = 56;
// a streamed worker's run, the row it leaves (8 bytes) and its diagram builder.
constexpr double kStreamBytesPerVertex = kRunBytesPerVertex + 8 + kDiagramBytesPerVertex;

// The share of the room that planned tables (rows held, workers' tables) may take: the rest is
// left to what the work makes as it goes (diagrams, results) and to the allocator's slack.
constexpr double kPlannedShare = 0.75;

// Whether `bytes` of tables and the tables of `workers` workers of `workerBytes` each fit
// kPlannedShare of `room`.
bool fitsRoom(const Room& room, double bytes, int workers, double workerBytes);

// Of `wanted` workers whose tables take `workerBytes` each, as many as fit kPlannedShare of
// `room`, and at least one.
int workersWithin(int wanted, double workerBytes, const Room& room);

// workersFor(count, threads), cut to the workers whose tables of `workerBytes` fit what this
// process can have now, at least one. Results never depend on the number of workers.
int workersThatFit(size_t count, int threads, double workerBytes);

}  // namespace memory

}  // namespace varnholt
