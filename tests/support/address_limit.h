// For death-test children that must run out of memory: the address space held to a little more
// than the process has now. (Not under AddressSanitizer, which reserves far more.)
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

// Holds the address space to what the process maps now and `extraBytes` more.
inline void limitAddressSpaceTo(rlim_t extraBytes) {
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + extraBytes;
  const rlimit addressSpace = {limit, limit};
  setrlimit(RLIMIT_AS, &addressSpace);
}
