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

// The smaller of two figures of which 0 means "none".
double smallerLimit(double a, double b) {
  if (a <= 0) return b;
  if (b <= 0) return a;
  return std::min(a, b);
}

// The number a cgroup file holds, or 0 when it holds none ("max", empty, missing).
double limitInFile(const std::string& path) {
  std::ifstream in(path);
  std::string word;
  if (!(in >> word) || !std::isdigit(static_cast<unsigned char>(word[0]))) return 0;
  return std::strtod(word.c_str(), nullptr);
}

// The smallest limit in `file` of the cgroup at `path` and of each of its ancestors under
// `hierarchy`: a parent's limit bounds every cgroup below it.
double limitAlongPath(const std::string& hierarchy, std::string path, const std::string& file) {
  double limit = 0;
  while (true) {
    while (!path.empty() && path.back() == '/') path.pop_back();
    limit = smallerLimit(limit, limitInFile(hierarchy + path + "/" + file));
    if (path.empty()) return limit;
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
  const double memoryLimit = smallerLimit(figures.physical, figures.groupLimit);
  Room room;
  room.held = memoryLimit > 0 ? std::max(0.0, memoryLimit - figures.resident) : kUnlimited;
  room.mapped = figures.addressLimit > 0 ? std::max(0.0, figures.addressLimit - figures.mapped)
                                         : kUnlimited;
  return room;
}

double cgroupLimitBytes(const std::string& membership, const std::string& root) {
  double limit = 0;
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
      limit = smallerLimit(limit, limitAlongPath(root, path, "memory.max"));
      limit = smallerLimit(limit, limitAlongPath(root + "/unified", path, "memory.max"));
    } else if (listsController(controllers, "memory")) {
      limit = smallerLimit(limit, limitAlongPath(root + "/memory", path, "memory.limit_in_bytes"));
    }
  }
  return limit;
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

}  // namespace

Figures currentFigures() {
  Figures figures;
  figures.physical = physicalMemoryBytes();
  figures.groupLimit = cgroupLimitBytes(fileContent("/proc/self/cgroup"), "/sys/fs/cgroup");
  figures.addressLimit = addressSpaceLimitBytes();
  readOwnSize(figures);
  return figures;
}

#endif

Room currentRoom() { return room(currentFigures()); }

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
