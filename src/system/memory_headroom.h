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
  double groupLimit = 0;    // the limit of the cgroup (this process's or an ancestor) that
                            // leaves the least room
  double addressLimit = 0;  // the address-space limit (RLIMIT_AS)
  double resident = 0;      // what this process holds in memory now
  double mapped = 0;        // what this process maps now: its share of the address-space limit
  double available = 0;     // what the machine can still give (MemAvailable): other processes'
                            // memory is taken off, and so is this one's
  double groupUsed = 0;     // what that cgroup holds now (every process in it), less the file
                            // cache the kernel takes back first
};

// What this process can still have, in bytes: infinity where no figure bounds it, never below 0.
struct Room {
  double held;    // in memory: what the machine and the cgroups can still give
  double mapped;  // in address space: the address-space limit less what it maps
  double smaller() const { return held < mapped ? held : mapped; }
};
Room room(const Figures& figures);

// A cgroup's memory limit and what the cgroup holds, less the file cache it gives back first;
// limit 0 where none is set.
struct GroupMemory {
  double limit = 0;
  double used = 0;
};

// Of the cgroups named in `membership` (the content of /proc/self/cgroup) and their ancestors,
// the one with a memory limit that leaves the least room, read from the hierarchies mounted
// under `root` (/sys/fs/cgroup): cgroup v2's memory.max ("max": none), memory.current and
// memory.stat at `root` or `root`/unified, cgroup v1's memory.limit_in_bytes,
// memory.usage_in_bytes and memory.stat at `root`/memory.
GroupMemory cgroupMemory(const std::string& membership, const std::string& root);

// Under a cgroup's limit the kernel ends a process that takes more (SIGKILL) rather than
// failing an allocation. An address-space limit of what the process maps now and the room the
// cgroup leaves (less a slack for the kernel's own memory: page tables, buffers) makes the
// allocation fail first, as under `ulimit -v`. 0 where no cgroup limit below the machine's
// memory is set.
constexpr double kGroupSlackBytes = 4.0 * 1024 * 1024;
constexpr double kGroupSlackShare = 1.0 / 16;
double groupAddressLimit(const Figures& figures);

// Lowers this process's address-space limit to groupAddressLimit(currentFigures()) where that
// is lower; returns whether it did. For a program's main, before its threads start: the limit
// holds for the whole process.
bool boundAddressSpaceByGroup();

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
