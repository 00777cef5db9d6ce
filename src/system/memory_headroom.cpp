// The memory this process can still have, from the machine, its cgroups and its limits.
#include "varnholt/system/memory_headroom.h"

#include "varnholt/system/worker_threads.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the macros
#endif
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace varnholt {

namespace memory {

namespace {

constexpr double kUnlimited = std::numeric_limits<double>::infinity();

// The file names of a hierarchy: cgroup v2's or v1's.
struct CgroupFiles {
  const char* limit;
  const char* usage;
  const char* inactiveCache;  // the key in memory.stat
};
const CgroupFiles kUnifiedFiles = {"memory.max", "memory.current", "inactive_file"};
const CgroupFiles kVersion1Files = {"memory.limit_in_bytes", "memory.usage_in_bytes",
                                    "total_inactive_file"};

// Of two levels, the one that leaves less room (a limit of 0 is none).
GroupMemory tighter(const GroupMemory& a, const GroupMemory& b) {
  if (a.limit <= 0) return b;
  if (b.limit <= 0) return a;
  return b.limit - b.used < a.limit - a.used ? b : a;
}

// The number a cgroup file holds, or 0 when it holds none ("max", empty, missing).
double limitInFile(const std::string& path) {
  std::ifstream in(path);
  std::string word;
  if (!(in >> word) || !std::isdigit(static_cast<unsigned char>(word[0]))) return 0;
  return std::strtod(word.c_str(), nullptr);
}

// The number after `key` in a "key value" file (memory.stat), or 0.
double statValue(const std::string& path, const std::string& key) {
  std::ifstream in(path);
  std::string name;
  double value = 0;
  while (in >> name >> value)
    if (name == key) return value;
  return 0;
}

// What the cgroup at `dir` holds, less the file cache the kernel gives back before it would
// end a process for memory (the inactive file pages): the working set, as container runtimes
// count it. 0 where the files cannot be read.
double workingSet(const std::string& dir, const CgroupFiles& files) {
  const double usage = limitInFile(dir + "/" + files.usage);
  const double cache = statValue(dir + "/memory.stat", files.inactiveCache);
  return usage > cache ? usage - cache : usage;
}

// The level of the cgroup at `path` under `hierarchy`, or of one of its ancestors (a parent's
// limit bounds every cgroup below it), that leaves the least room; limit 0 where none is set.
GroupMemory tightestAlongPath(const std::string& hierarchy, std::string path,
                              const CgroupFiles& files) {
  GroupMemory tightest;
  while (true) {
    while (!path.empty() && path.back() == '/') path.pop_back();
    const std::string dir = hierarchy + path;
    const double limit = limitInFile(dir + "/" + files.limit);
    if (limit > 0) tightest = tighter(tightest, {limit, workingSet(dir, files)});
    if (path.empty()) return tightest;
    const size_t slash = path.rfind('/');
    path.erase(slash == std::string::npos ? 0 : slash);
  }
}

bool listsController(const std::string& controllers, const std::string& wanted) {
  std::istringstream list(controllers);
  for (std::string controller; std::getline(list, controller, ',');)
    if (controller == wanted) return true;
  return false;
}

}  // namespace

Room room(const Figures& figures) {
  // MemAvailable counts what the machine can give without swapping, this process's own memory
  // and other processes' already taken off; without it, the machine's memory less this
  // process's is the best guess.
  double held = figures.available > 0   ? figures.available
                : figures.physical > 0 ? figures.physical - figures.resident
                                       : kUnlimited;
  if (figures.groupLimit > 0)
    held = std::min(held, figures.groupLimit -
                              (figures.groupUsed > 0 ? figures.groupUsed : figures.resident));
  Room room;
  room.held = std::max(0.0, held);
  room.mapped = figures.addressLimit > 0 ? std::max(0.0, figures.addressLimit - figures.mapped)
                                         : kUnlimited;
  return room;
}

GroupMemory cgroupMemory(const std::string& membership, const std::string& root) {
  GroupMemory tightest;
  std::istringstream lines(membership);
  // Each line is "hierarchy:controllers:path"; the path may itself hold colons.
  for (std::string line; std::getline(lines, line);) {
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string hierarchy = line.substr(0, first);
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (hierarchy == "0" && controllers.empty()) {
      // The unified hierarchy: mounted at the root, or beside the others as "unified".
      tightest = tighter(tightest, tightestAlongPath(root, path, kUnifiedFiles));
      tightest = tighter(tightest, tightestAlongPath(root + "/unified", path, kUnifiedFiles));
    } else if (listsController(controllers, "memory")) {
      tightest = tighter(tightest, tightestAlongPath(root + "/memory", path, kVersion1Files));
    }
  }
  return tightest;
}

double groupAddressLimit(const Figures& figures) {
  // A limit at or above the machine's memory (cgroup v1 writes its "none" as 2^63 - 4096)
  // cannot be reached before the machine's own memory runs out.
  if (figures.groupLimit <= 0 || (figures.physical > 0 && figures.groupLimit >= figures.physical))
    return 0;
  const double used = figures.groupUsed > 0 ? figures.groupUsed : figures.resident;
  const double room = std::max(0.0, figures.groupLimit - used);
  return figures.mapped + room - std::max(kGroupSlackBytes, room * kGroupSlackShare);
}

#if defined(_WIN32)

// Windows tells the machine's memory and the address space left to this process (2 or 4 GB in
// all for a 32-bit program); it has no cgroups.
Figures currentFigures() {
  Figures figures;
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status)) {
    figures.physical = static_cast<double>(status.ullTotalPhys);
    figures.available = static_cast<double>(status.ullAvailPhys);
    figures.addressLimit = static_cast<double>(status.ullTotalVirtual);
    figures.mapped = static_cast<double>(status.ullTotalVirtual - status.ullAvailVirtual);
  }
  return figures;
}

#else

namespace {

double physicalMemoryBytes() {
#if defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) return static_cast<double>(pages) * pageSize;
#endif
  return 0.0;
}

double addressSpaceLimitBytes() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0.0;
  return static_cast<double>(limit.rlim_cur);
}

std::string fileContent(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// What this process maps and holds, from /proc/self/statm (in pages); left 0 without /proc.
void readOwnSize(Figures& figures) {
  std::ifstream statm("/proc/self/statm");
  double mappedPages = 0, residentPages = 0;
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (statm >> mappedPages >> residentPages && pageSize > 0) {
    figures.mapped = mappedPages * static_cast<double>(pageSize);
    figures.resident = residentPages * static_cast<double>(pageSize);
  }
}

// MemAvailable of /proc/meminfo (in kB there), or 0.
double availableMemoryBytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key, unit;
  double kilobytes = 0;
  while (meminfo >> key >> kilobytes) {
    if (key == "MemAvailable:") return kilobytes * 1024;
    std::getline(meminfo, unit);
  }
  return 0;
}

}  // namespace

Figures currentFigures() {
  Figures figures;
  figures.physical = physicalMemoryBytes();
  figures.available = availableMemoryBytes();
  const GroupMemory group = cgroupMemory(fileContent("/proc/self/cgroup"), "/sys/fs/cgroup");
  figures.groupLimit = group.limit;
  figures.groupUsed = group.used;
  figures.addressLimit = addressSpaceLimitBytes();
  readOwnSize(figures);
  return figures;
}

#endif

Room currentRoom() { return room(currentFigures()); }

bool boundAddressSpaceByGroup() {
#if defined(_WIN32)
  return false;
#else
  const double bound = groupAddressLimit(currentFigures());
  rlimit limit{};
  if (bound <= 0 || getrlimit(RLIMIT_AS, &limit) != 0) return false;
  const rlim_t wanted = static_cast<rlim_t>(bound);
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= wanted) return false;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
  return setrlimit(RLIMIT_AS, &limit) == 0;
#endif
}

namespace {

// What a worker costs in address space beside its tables.
constexpr double kThreadAddressBytes = kThreadStackBytes + kThreadHeapBytes;

// The workers of `workerBytes` each that fit kPlannedShare of `room` (infinity where nothing
// bounds them).
double fittingWorkers(double room, double workerBytes) {
  if (workerBytes <= 0) return kUnlimited;
  return std::floor(kPlannedShare * room / workerBytes);
}

}  // namespace

bool fitsRoom(const Room& room, double bytes, int workers, double workerBytes) {
  return bytes + workers * workerBytes <= kPlannedShare * room.held &&
         bytes + workers * (workerBytes + kThreadAddressBytes) <= kPlannedShare * room.mapped;
}

int workersWithin(int wanted, double workerBytes, const Room& room) {
  const double fitting = std::min(fittingWorkers(room.held, workerBytes),
                                  fittingWorkers(room.mapped, workerBytes + kThreadAddressBytes));
  if (!(fitting < wanted)) return std::max(1, wanted);
  return std::max(1, static_cast<int>(fitting));
}

int workersThatFit(size_t count, int threads, double workerBytes) {
  const int wanted = workersFor(count, threads);
  return wanted == 1 ? 1 : workersWithin(wanted, workerBytes, currentRoom());
}

}  // namespace memory

}  // namespace varnholt
